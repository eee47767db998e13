#pragma once
// Tuning parameters: a tree of dotted, named float parameters (one value or an array each, with step,
// range, type, precision and labels) read from the tuning file, read by code with defaults, linked
// to callables that run whenever the on-screen editor changes them, saved back as text.
//
// Safety:
//  - the reference returned by Get always names the parameter's first value: array edits and
//    reloads copy values in place instead of moving that storage;
//  - AddParameterLink* return a handle; a CScopedLink kept by the registering object removes its
//    link when the object goes, and handles stay harmless after the TuningControl is gone;
//  - a link or handler that unlinks others while being called never leaves a dangling call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/Font.h"

// Colours and layout of the editor overlay, filled by the shell every frame.
struct TuningDrawSettings {
    FontColor activeAdd;
    FontColor branches;
    FontColor leaves;
    FontColor values;
    FontColor details;
    FontColor background;
    FontColor filter;
    FontColor path;
    bool backgroundOn = false;
    float backgroundMarginX = 0.0f;
    float backgroundMarginY = 0.0f;
    int tabShift = 15;       // pixels per depth level
    float fontScale = 1.0f;
    float posX = 0.0f;       // top left of the selected line
    float posY = 0.0f;
    int linesShown = 7;      // lines shown above and below the selected line
};

// Ctrl and Shift while a key is pressed.
struct TuningKeyModifiers {
    bool ctrl = false;
    bool shift = false;
};

// Windows virtual-key codes the editor reacts to; letters and digits are their ASCII upper-case codes.
namespace TuningKeys {
inline constexpr unsigned kBack = 8;
inline constexpr unsigned kTab = 9;
inline constexpr unsigned kReturn = 13;
inline constexpr unsigned kEscape = 27;
inline constexpr unsigned kDelete = 46;
inline constexpr unsigned kAdd = 107;
inline constexpr unsigned kSubtract = 109;
inline constexpr unsigned kF5 = 116;
inline constexpr unsigned kF6 = 117;
inline constexpr unsigned kOemMinus = 189;
inline constexpr unsigned kOemPeriod = 190;
}  // namespace TuningKeys

class TuningControl {
public:
    class CNode;
    class CBranch;
    class CLeaf;
    class CStructLoader;
    class CVisibleFilter;

    enum ParameterType { kTypeFloat = 0, kTypeInt = 1, kTypeBool = 2 };
    enum NodeType { kNodeBranch = 0, kNodeLeaf = 1 };

    struct CLabel {
        std::string name;
        float value = 0.0f;
    };

    struct CParameterInfo {
        int stepExponent = 0;  // the editor steps by 10 to this power
        int precision = -5;    // labels match within half of 10 to this power
        float maximum = 0.0f;
        bool hasMaximum = false;
        float minimum = 0.0f;
        bool hasMinimum = false;
        std::vector<CLabel> labels;
        int type = kTypeFloat;
        bool array = false;
        bool unused = false;

        // Integer parameters keep step and precision at 0 or above; booleans at 0.
        void Normalize();
        // Position of the first label within half of 10^precision of the value; -1 when none.
        int FindLabel(float value) const;
    };

    struct CValue {
        float fileValue = 0.0f;     // as loaded; the comparison base of IsModified
        float currentValue = 0.0f;  // in use
        bool used = false;
        const CParameterInfo* settings = nullptr;
        bool showLabel = false;
        std::string editText;  // typed in the editor, not yet committed

        // Clamps to the range and makes booleans 0 or 1.
        void SetValue(float x);
        std::string GetValueText() const;
    };

    // One line of the editor's list.
    struct CLineRecord {
        CNode* node = nullptr;
        int valueIndex = 0;  // -1: branch line or array header; else the value's position
        std::string path;
    };

    class CChangeHandler {
    public:
        virtual ~CChangeHandler() = default;
        // Called before the links of a parameter the editor changed; may change the value the
        // single-name links receive.
        virtual void OnParameterChanged(const std::string& name, float& value) = 0;
    };

    class CNode {
    public:
        virtual ~CNode() = default;
        virtual int GetType() const = 0;
        virtual void SetExpanded(bool expanded) = 0;
        virtual bool IsExpanded() const = 0;
        virtual int GetLineCount() const = 0;
        virtual CLineRecord GetLine(int line, const std::string& path) = 0;
        virtual void DrawLine(IOverlayFont& font, const TuningDrawSettings& settings, int line, int depth,
                              const std::string& name, int selectedLine, bool showDetails) const = 0;
        // Append the node's lines of the tuning file to out.
        virtual void Write(std::string& out, const std::string& fullName) const = 0;
        virtual void WriteExpanded(std::string& out, const std::string& fullName) const = 0;
        virtual bool IsUnused() const = 0;
        virtual bool IsVisible() const = 0;
        virtual void MarkUnused() = 0;
        virtual void SetFilterVisible(bool visible) = 0;

        bool m_bExpanded = false;
        bool m_bActive = false;  // the editor's current line belongs to this node
    };

    class CBranch : public CNode {
    public:
        CBranch() = default;
        CBranch(const CBranch&) = delete;
        CBranch& operator=(const CBranch&) = delete;

        int GetType() const override { return kNodeBranch; }
        void SetExpanded(bool expanded) override;
        bool IsExpanded() const override;
        int GetLineCount() const override;
        CLineRecord GetLine(int line, const std::string& path) override;
        void DrawLine(IOverlayFont& font, const TuningDrawSettings& settings, int line, int depth, const std::string& name,
                      int selectedLine, bool showDetails) const override;
        void Write(std::string& out, const std::string& fullName) const override;
        void WriteExpanded(std::string& out, const std::string& fullName) const override;
        bool IsUnused() const override;
        bool IsVisible() const override;
        void MarkUnused() override;
        void SetFilterVisible(bool visible) override;

        CBranch* FindBranch(std::string_view name) const;
        CLeaf* FindLeaf(std::string_view name) const;
        CBranch& FindOrCreateBranch(std::string_view name);
        CLeaf& FindOrCreateLeaf(std::string_view name);
        bool IsModified() const;
        bool IsOpenedByFilterBelow() const;
        // Calls visit for this branch and every node below it, depth-first, sub-branches first.
        void ForEachNode(const std::function<void(CNode&)>& visit);

        // Owned by pointer so that nodes keep their addresses as siblings are added.
        std::vector<std::pair<std::string, std::unique_ptr<CBranch>>> m_Branches;
        std::vector<std::pair<std::string, std::unique_ptr<CLeaf>>> m_Leaves;
        bool m_bRoot = false;
        bool m_bOpenedByFilter = false;
    };

    class CLeaf : public CNode {
    public:
        CLeaf();
        CLeaf(const CLeaf&) = delete;
        CLeaf& operator=(const CLeaf&) = delete;

        int GetType() const override { return kNodeLeaf; }
        void SetExpanded(bool expanded) override { m_bExpanded = expanded; }
        bool IsExpanded() const override { return m_bExpanded; }
        int GetLineCount() const override;
        CLineRecord GetLine(int line, const std::string& path) override;
        void DrawLine(IOverlayFont& font, const TuningDrawSettings& settings, int line, int depth, const std::string& name,
                      int selectedLine, bool showDetails) const override;
        void Write(std::string& out, const std::string& fullName) const override;
        void WriteExpanded(std::string& out, const std::string& fullName) const override;
        bool IsUnused() const override { return m_Info.unused; }
        bool IsVisible() const override { return !m_Info.unused && m_bFilterVisible; }
        void MarkUnused() override { m_Info.unused = true; }
        void SetFilterVisible(bool visible) override { m_bFilterVisible = visible; }

        const CParameterInfo& GetInfo() const { return m_Info; }
        CParameterInfo& GetInfo() { return m_Info; }
        // Replaces the settings (normalised) and the values; each value's file and current value
        // become the given number.
        void SetSettingsAndValues(const CParameterInfo& info, const std::vector<float>& values);

        int GetValueCount() const { return 1 + static_cast<int>(m_Rest.size()); }
        CValue& GetValue(int index) { return index == 0 ? m_First : m_Rest[static_cast<std::size_t>(index - 1)]; }
        const CValue& GetValue(int index) const
        {
            return index == 0 ? m_First : m_Rest[static_cast<std::size_t>(index - 1)];
        }
        // Inserts a fresh value (0, not used) at the position (0..count); the first value's storage
        // stays where it is, its content moves.
        void InsertValue(int position);
        // Removes the value at the position; a parameter keeps at least one value (false then).
        bool RemoveValue(int position);
        bool IsModified() const;

        bool m_bFilterVisible = true;
        int m_SelectedValue = 0;  // -1: the header line of an array

    private:
        CValue MakeValue(float value) const;

        CParameterInfo m_Info;
        CValue m_First;  // fixed storage: Get hands out references to its current value
        std::vector<CValue> m_Rest;
    };

    // Handle of a registered link. Keeping it is optional; Unlink removes every filing of the link.
    class CLinkHandle {
    public:
        CLinkHandle() = default;
        void Unlink();
        bool IsLinked() const;

    private:
        friend class TuningControl;
        CLinkHandle(std::weak_ptr<TuningControl*> owner, uint64_t id) : m_Owner(std::move(owner)), m_Id(id) {}
        std::weak_ptr<TuningControl*> m_Owner;
        uint64_t m_Id = 0;
    };

    // Removes its link when destroyed: objects whose links capture them keep one per link.
    class CScopedLink {
    public:
        CScopedLink() = default;
        CScopedLink(CLinkHandle handle) : m_Handle(std::move(handle)) {}  // implicit: keeps a returned handle
        CScopedLink(CScopedLink&& other) noexcept : m_Handle(std::exchange(other.m_Handle, {})) {}
        CScopedLink& operator=(CScopedLink&& other) noexcept;
        CScopedLink(const CScopedLink&) = delete;
        CScopedLink& operator=(const CScopedLink&) = delete;
        ~CScopedLink() { m_Handle.Unlink(); }

    private:
        CLinkHandle m_Handle;
    };

    using Link1 = std::function<void(float)>;
    using Link2 = std::function<void(float, float)>;
    using Link3 = std::function<void(float, float, float)>;
    using Link4 = std::function<void(float, float, float, float)>;
    using Link5 = std::function<void(float, float, float, float, float)>;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // Parameter access -----------------------------------------------------------------------------

    // The first value of the parameter, created with the default when missing; marks it used.
    float& Get(const std::string& name, float defaultValue);
    bool HasParameter(const std::string& name) const;
    CLeaf* FindOrCreateLeaf(const std::string& name);
    CLeaf* FindLeaf(const std::string& name) const;

    // Links: filed, the parameters created and marked used, then called once with their values.
    // An empty callable throws std::bad_function_call before anything is filed.
    CLinkHandle AddParameterLink(const std::string& name, Link1 link);
    CLinkHandle AddParameterLink2(const std::string& name1, const std::string& name2, Link2 link);
    CLinkHandle AddParameterLink3(const std::string& name1, const std::string& name2, const std::string& name3,
                                  Link3 link);
    CLinkHandle AddParameterLink4(const std::string& name1, const std::string& name2, const std::string& name3,
                                  const std::string& name4, Link4 link);
    CLinkHandle AddParameterLink5(const std::string& name1, const std::string& name2, const std::string& name3,
                                  const std::string& name4, const std::string& name5, Link5 link);

    // After an edit: the change handler, then the single-name links with the value, then the
    // multi-name links with the parameters' values.
    void CallParameterLinks(const std::string& name, float value);
    // The same without the change handler, the single-name links receiving the parameter's value.
    void CallParameterLinks(const std::string& name);
    void CallAllParameterLinks();

    // Moves single-name links whose names match the pattern (whole name, ECMAScript) to the formatted
    // name ("&" the match, "\n" group n); names longer than 256 characters stay. Throws
    // std::regex_error for a bad pattern.
    void AddRedirect(const std::string& pattern, const std::string& format);

    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
    CChangeHandler* GetChangeHandler() const { return m_pChangeHandler; }

    CBranch& GetRoot() { return m_Root; }
    const CBranch& GetRoot() const { return m_Root; }

    // Tuning file ---------------------------------------------------------------------------------

    // The resource "CONTROLFILE" #108. Every line is read; a bad line is logged with its number and
    // skipped. False when the resource is missing or a line failed.
    bool LoadFromResource();
    // A tuning text, split at line feeds, read like the resource.
    bool LoadFromText(std::string_view text);

    // Writes the tree to fileName with five rotated backups. False, with a log line, when the file
    // could not be written completely; fileName then keeps its previous content.
    bool Save(const std::string& fileName);
    // Whether any value differs from the value loaded (every leaf, whether or not filtered out).
    bool IsModified() const;
    // The tree in the file format.
    std::string WriteText() const;

    CStructLoader& GetLoader() { return *m_pLoader; }

    // Editor ----------------------------------------------------------------------------------------

    void OnKeyDown(unsigned key, TuningKeyModifiers modifiers = {});
    void MoveSelection(int delta);
    void SelectPath(const std::vector<std::string>& parts, int valueIndex);
    void ExpandAll(bool expanded);
    void DrawHeader(IOverlayFont& font, const TuningDrawSettings& settings) const;
    // The whole list: the root's DrawLine with the editor's selection.
    void Draw(IOverlayFont& font, const TuningDrawSettings& settings) const;

    const CLineRecord& GetCurrentLine() const { return m_Current; }
    int GetSelectedLine() const { return m_SelectedLine; }
    bool GetShowDetails() const { return m_bShowDetails; }
    CVisibleFilter& GetFilter() { return *m_pFilter; }
    const std::string& GetFilterText() const;

    static std::vector<std::string> SplitName(std::string_view name);

private:
    struct CLinkRecord {
        uint64_t id = 0;
        std::vector<std::string> names;
        std::function<void(const float*)> call;
        bool linked = true;
    };
    using LinkTable = std::multimap<std::string, std::shared_ptr<CLinkRecord>>;

    CLeaf* Use(const std::string& name);
    CLinkHandle FileLink(std::vector<std::string> names, std::function<void(const float*)> call);
    void CallRecord(const CLinkRecord& record);
    void RemoveLink(uint64_t id);
    bool LoadLines(const std::vector<std::string_view>& lines);
    void FinishLoad();
    void StepValue(CLeaf& leaf, CValue& value, int direction);
    void RunLinks(CLeaf& leaf);
    void ToggleParameter(const char* name, bool runLinks);

    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CVisibleFilter> m_pFilter;
    CBranch m_Root;
    CChangeHandler* m_pChangeHandler = nullptr;
    CLineRecord m_Current;
    int m_SelectedLine = 0;
    bool m_bShowDetails = true;
    LinkTable m_Links[5];
    // A handle names its link by id: this finds the record without scanning every table, which
    // made dropping all of a scene's links quadratic in their number.
    std::unordered_map<uint64_t, std::weak_ptr<CLinkRecord>> m_LinksById;
    std::vector<std::pair<std::regex, std::string>> m_Redirects;
    uint64_t m_NextLinkId = 1;
    // Handles reach the control through this; cleared when the control goes.
    std::shared_ptr<TuningControl*> m_pSelf;
};

// The per-line reader of the tuning file.
class TuningControl::CStructLoader {
public:
    explicit CStructLoader(CBranch& root);
    ~CStructLoader();
    CStructLoader(const CStructLoader&) = delete;
    CStructLoader& operator=(const CStructLoader&) = delete;

    // Reads one line into the tree; true for an empty line and every line the grammar accepts.
    bool ParseLine(std::string_view line);
    // The path of the last select line.
    const std::vector<std::string>& GetSelectedPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// The editor's name filter: dotted words, each matched inside a name along a path.
class TuningControl::CVisibleFilter {
public:
    explicit CVisibleFilter(CBranch& root) : m_Root(root) {}

    // Splits the text into words, marks the matching leaves visible and opens their branches;
    // returns whether the whole text was read.
    bool ApplyFilter();

    std::string m_Text;
    std::vector<std::string> m_Words;

private:
    void Walk(CBranch& branch, std::size_t firstWord);

    CBranch& m_Root;
};
