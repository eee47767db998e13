/*
 * Builds the screen-saver preview. The embedded JPEG is decoded with Qt, stretched to the preview
 * window's size and handed over as packed 32-bit pixels, then the window runs until its parent
 * destroys it. RunPreview chains Create and Run and maps either failure to exit code 2.
 */
#include "saver/PreviewWnd.h"

#include "Foundation/Log.h"
#include "platform/system/Resources.h"

#include <QImage>

#include <cstdio>

namespace saver {

std::vector<std::uint32_t> LoadPreviewPicture(int width, int height)
{
    const platform::system::ResourceBlock* block = platform::system::FindResource("JPEGFILE", "#150");
    if (!block || width <= 0 || height <= 0) {
        LogPrintf(g_Log, "The preview picture is missing\n");
        return {};
    }
    QImage picture;
    if (!picture.loadFromData(block->data, static_cast<int>(block->size), "JPEG")) {
        LogPrintf(g_Log, "The preview picture can't be decoded\n");
        return {};
    }
    const QImage scaled = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    // The size is computed in size_t so width times height cannot overflow int. Rows are copied
    // one scan line at a time, row y starting at y * width, so with width 200 row 2 starts at 400.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(scaled.constScanLine(y));
        std::copy(row, row + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    return pixels;
}

bool CPreviewWnd::Create(unsigned long parent, const std::string& displayName)
{
    std::string error;
    if (!m_Window.Create(parent, displayName, &error)) {
        LogPrintf(g_Log, "Can't show the preview: %s.\n", error.c_str());
        // The failure goes to stderr as well as to the log.
        std::fprintf(stderr, "Can't show the preview: %s.\n", error.c_str());
        return false;
    }
    // Without a picture the window shows its plain background.
    m_Window.SetPicture(LoadPreviewPicture(m_Window.Width(), m_Window.Height()));
    return true;
}

bool CPreviewWnd::Run()
{
    return m_Window.RunUntilDestroyed();
}

int RunPreview(unsigned long parent)
{
    CPreviewWnd preview;
    if (!preview.Create(parent))
        return 2;
    LogPrintf(g_Log, "Preview shown in window %lu\n", parent);
    return preview.Run() ? 0 : 2;
}

}  // namespace saver
