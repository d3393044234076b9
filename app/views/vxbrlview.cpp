/*
 * Turns the HTML text view into a braille one by overriding two hooks of its page building.
 * PageHtml swaps the page's HTML for the translator's output, and OnPageBuilt then forces a
 * braille font on the finished document. The rest ties the view to the child frames, marks it open
 * in the document, keeps its frame layout and handles the print command; other commands go on to
 * CLektoView.
 */
#include "app/views/vxbrlview.h"

#include "app/childframe.h"
#include "app/views/vxtxtview.h"
#include "document/braille/translator.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "platform/lazylib/lazylibrary.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QTextCharFormat>
#include <QTextDocument>

namespace
{
constexpr int kCmdFilePrint = 57607; // "Print the active document\nPrint"

// The translator's mode while a page is translated; it goes back to kModeIdle after.
constexpr int kModeTranslating = 0;
constexpr int kModeIdle = 1;
} // namespace

CVxBrlView::CVxBrlView(CLektoDoc& doc, CSpeechEngine& speech, CTranslator& translator, QWidget* parent)
    : CLektoView(doc, speech, parent), m_translator(translator)
{
    setAccessibleName(QStringLiteral("Braille"));
}

void CVxBrlView::Register()
{
    CChildFrame::SetViewFactory(2,
                                [](int kind, CLektoDoc& doc) -> QWidget*
                                {
                                    (void)kind;
                                    // The factory is registered for kind 2 alone, so the kind
                                    // needs no check here.
                                    auto* view = new CVxBrlView(doc, theSpeechEngine, theTranslator);
                                    ConnectTextViewToFrame(view, QString::fromLatin1(kLayoutName));
                                    return view;
                                });
}

void CVxBrlView::OnInitialUpdate()
{
    CLektoView::OnInitialUpdate();
    RestoreViewPosition();
}

int CVxBrlView::GetOpenViewBit() const
{
    return kViewBraille;
}

void CVxBrlView::SaveViewPosition()
{
    // OR-ing in the bit leaves the bits of other open views as they are.
    m_doc.m_nOpenViews |= kViewBraille;
    SaveLayout();
}

void CVxBrlView::RestoreViewPosition()
{
    RestoreLayout();
}

void CVxBrlView::closeEvent(QCloseEvent* event)
{
    SaveViewPosition();
    CLektoView::closeEvent(event);
}

QString CVxBrlView::PageHtml(const QString& html)
{
    TraceLog(QStringLiteral("Translating text.\n"));
    // The translator is held by reference and Register passes the shared theTranslator, so the
    // mode set here outlasts the call unless it is put back.
    m_translator.SetMode(kModeTranslating);
    QString braille = m_translator.TranslateHtml(html);
    m_translator.SetMode(kModeIdle);
    return braille;
}

void CVxBrlView::OnPageBuilt()
{
    // Every element, whatever the page's stylesheet says: a font without the braille patterns shows boxes.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFontFamilies({QString::fromLatin1(kBrailleFontFamily)});
    // Merging replaces only the font family; sizes, weights, colours and anchors from the page
    // stay.
    all.mergeCharFormat(format);
}

void CVxBrlView::PrintPage(QPagedPaintDevice& printer)
{
    document()->print(&printer);
}

bool CVxBrlView::OnCmdMsg(int id)
{
    if (id != kCmdFilePrint)
        return CLektoView::OnCmdMsg(id);
    // Declared before the module, so the bytes behind the pointer passed to it outlive it.
    static const QByteArray path =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/" VX_PRINT_MODULE));
    static CLazyLibrary module(path.constData());
    bool (*printDocument)(const QTextDocument*, QWidget*) = nullptr;
    if (!module.Resolve("VxPrintDocument", printDocument))
    {
        ThePrompt().Ask(QStringLiteral("Printing is not available: %1").arg(module.ErrorString()),
                        EPromptButtons::Ok, EPromptIcon::Error);
        // The command counts as handled even when printing fails, so it is not offered to another
        // target after the prompt.
        return true;
    }
    printDocument(document(), this);
    return true;
}

bool CVxBrlView::OnUpdateCmdUI(int id, SCmdState& state)
{
    if (id != kCmdFilePrint)
        return CLektoView::OnUpdateCmdUI(id, state);
    // Enabled without probing the print module; a failed load shows up only when the command runs.
    state.bEnabled = true;
    return true;
}
