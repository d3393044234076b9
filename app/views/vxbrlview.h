#pragma once

#include "app/views/lektoview.h"

class CTranslator;
class QPagedPaintDevice;

// The braille view (view kind 2): the HTML text view with the text of every page in braille. Each page of
// book text is translated node by node before it is built, so its element table (ids, smilrefs, ranges)
// describes the braille text: following playback, selection, clicks and search work on it as in the text
// view. The view never reads aloud; the text view does.
class CVxBrlView : public CLektoView
{
    Q_OBJECT

public:
    static constexpr const char* kLayoutName = "Braille";
    // Shows Unicode braille patterns.
    static constexpr const char* kBrailleFontFamily = "DejaVu Sans";

    CVxBrlView(CLektoDoc& doc, CSpeechEngine& speech, CTranslator& translator, QWidget* parent = nullptr);

    // Registers the view for kind 2 with the child frames, over theTranslator.
    static void Register();

    int GetViewKind() const override { return 2; }
    // The text around the current element, then the frame at its "Braille" rectangle.
    void OnInitialUpdate() override;
    int GetOpenViewBit() const override;
    void SaveViewPosition() override;
    void RestoreViewPosition() override;

    // Print (57607): the print dialog, then the page (through the print module, loaded with the first print;
    // without it the user is told why).
    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;
    // The page as it is shown, on the printer.
    void PrintPage(QPagedPaintDevice& printer);

protected:
    bool SpeaksElements() const override { return false; }
    QString PageHtml(const QString& html) override;
    void OnPageBuilt() override;
    void closeEvent(QCloseEvent* event) override;

private:
    CTranslator& m_translator;
};
