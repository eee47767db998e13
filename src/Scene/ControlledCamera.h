#pragma once
// The user-driven camera's common part: an eye position, ten saved views kept between runs, and
// the single controlled-camera slot whose camera reads the input every 20 ms. This camera itself
// reads no input; the orbit camera (saver/variants) derives from it and does.

#include "Scene/Camera.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One saved view: 128 bytes, stored as they are. Offsets: eye 0 (3 floats), orientation matrix
// 36..99 (free-fly camera), in-use flag 108 (byte), far 112, near 116, field of view 120; the
// deriving camera uses 12..35 and 124.
struct ControlledCameraRecord {
    static constexpr std::size_t kSize = 128;
    static constexpr std::size_t kEye = 0;
    static constexpr std::size_t kInUse = 108;
    static constexpr std::size_t kFar = 112;
    static constexpr std::size_t kNear = 116;
    static constexpr std::size_t kFieldOfView = 120;

    std::array<uint8_t, kSize> bytes{};

    float GetFloat(std::size_t offset) const;
    void SetFloat(std::size_t offset, float value);
    D3DXVECTOR3 GetVector(std::size_t offset) const;
    void SetVector(std::size_t offset, const D3DXVECTOR3& value);
    bool IsInUse() const { return bytes[kInUse] != 0; }
    void SetInUse(bool inUse) { bytes[kInUse] = inUse ? 1 : 0; }
};

class CControlledCamera : public Camera {
public:
    static constexpr int kSavedViewCount = 10;
    static constexpr uint32_t kInputIntervalMs = 20;

    explicit CControlledCamera(const std::string& name = "ControlledCamera");
    ~CControlledCamera() override;

    // The eye; with the Z-up swap flag, (x, z, y).
    const D3DXVECTOR3* GetPosition() const override;
    void SetPosition(const D3DXVECTOR3& position) override;
    // The view from the eye along the object's axes.
    void UpdateView() override;
    // Reads keys and cursor (every 20 ms by the input timer).
    virtual void ProcessInput() {}
    // Keys the application must not take as a request to close.
    virtual bool IsControlKey(int virtualKey) const;
    const D3DXVECTOR3& GetEye() const { return m_Eye; }

    // The slot: the program's controlled camera, or null.
    static CControlledCamera* GetInstance();
    // Puts the camera in the slot (replacing and destroying any earlier one) and starts the input
    // timer, which calls the slot's camera's ProcessInput every 20 ms.
    static CControlledCamera* InstallInstance(std::unique_ptr<CControlledCamera> camera);
    // Stops the timer and destroys the slot's camera.
    static void DestroyInstance();
    // Tests: what the input timer does when it fires.
    static void FireInputTimer();

    // Saved views: the state directory + "/Mosswick/ControlledCameraStates.bin".
    static std::string StatesFilePath();
    // Fills records from whole 128-byte records of the data (at most ten); the number filled.
    static int ReadStates(const uint8_t* data, std::size_t size,
                          std::array<ControlledCameraRecord, kSavedViewCount>& records);
    // From the file; the number of records read (0 when it cannot be opened).
    int LoadStates();
    // All ten records to the file, replacing it as one step. False (logged) on failure.
    bool SaveStates() const;

    D3DXVECTOR3 m_Eye{0.0f, 0.0f, 0.0f};
    bool m_bSwapYZ = false;
    bool m_bLetterKeys = false;  // letters instead of cursor keys
    std::array<ControlledCameraRecord, kSavedViewCount> m_SavedViews{};
    bool m_bStateRestored = false;

private:
    mutable D3DXVECTOR3 m_SwappedPosition{0.0f, 0.0f, 0.0f};
};
