/*
 * Gives the book document one current object for each user-interface service, and runs the
 * bookshelf lookups, wait cursor and spoken status messages on top of them. Each service has a
 * holder pairing a built-in do-nothing object with a pointer set from outside. The getters choose
 * between the two on every call, so a replacement takes effect at the next call, while a reference
 * fetched earlier still names the old object.
 */
#include "document/book/dochost.h"

#include "model/bookshelf/bookshelf.h"
#include "model/common/helpers.h"
#include "model/common/profilekeys.h"

namespace
{

template <class T> struct SInstalled
{
    T headless;
    T* pInstalled = nullptr;
    T& Get() { return pInstalled ? *pInstalled : headless; }
};

SInstalled<CDocFrame>& Frames()
{
    // Built on the first call, so a caller running during another file's static initialisation
    // still gets a complete holder.
    static SInstalled<CDocFrame> frames;
    return frames;
}
SInstalled<CDocDialogs>& Dialogs()
{
    static SInstalled<CDocDialogs> dialogs;
    return dialogs;
}
SInstalled<CDocSpeech>& Speech()
{
    static SInstalled<CDocSpeech> speech;
    return speech;
}
SInstalled<CDocApplication>& Applications()
{
    static SInstalled<CDocApplication> applications;
    return applications;
}

SInstalled<CDocKeyState>& KeyStates()
{
    static SInstalled<CDocKeyState> keyStates;
    return keyStates;
}

SInstalled<CDocProduction>& Productions()
{
    static SInstalled<CDocProduction> productions;
    return productions;
}

} // namespace

CDocFrame& TheDocFrame()
{
    return Frames().Get();
}
void SetDocFrame(CDocFrame* frame)
{
    Frames().pInstalled = frame;
}
CDocDialogs& TheDocDialogs()
{
    return Dialogs().Get();
}
void SetDocDialogs(CDocDialogs* dialogs)
{
    Dialogs().pInstalled = dialogs;
}
CDocSpeech& TheDocSpeech()
{
    return Speech().Get();
}
void SetDocSpeech(CDocSpeech* speech)
{
    Speech().pInstalled = speech;
}
CDocApplication& TheDocApplication()
{
    return Applications().Get();
}
void SetDocApplication(CDocApplication* application)
{
    Applications().pInstalled = application;
}

CBookShelfItem* CDocApplication::FindBookshelfItem(const QString& title, const QString& uid)
{
    CBookShelf* shelf = GetBookShelf();
    if (!shelf)
        return nullptr;
    // The shelf file keeps a title's first characters only: a longer title must still find its entry.
    const QStringView wanted = QStringView(title).left(CBookShelfItem::kMaxTitleLength);
    // The item list is read directly: the shelf's cursor belongs to the bookshelf dialog.
    for (int i = 0; i < shelf->m_items.GetSize(); ++i)
    {
        CBookShelfItem* item = shelf->m_items.GetAt(i);
        // QString equality treats null and empty as the same, so a book without an identifier
        // matches an entry whose identifier is empty. The first match in shelf order wins.
        if (item->m_bstrUid == uid &&
            QStringView(item->m_bstrTitle).left(CBookShelfItem::kMaxTitleLength) == wanted)
            return item;
    }
    return nullptr;
}

void CDocApplication::RemoveBookshelfItem(CBookShelfItem* item)
{
    CBookShelf* shelf = GetBookShelf();
    if (!shelf || !item)
        return;
    // The pointer is turned into an index first; a negative one means the shelf lacks the entry,
    // and nothing is removed.
    const int index = shelf->m_items.Find(item);
    if (index >= 0)
        shelf->RemoveItemAt(index);
}

void CDocApplication::SaveBookshelf()
{
    if (CBookShelf* shelf = GetBookShelf())
        shelf->Save();
}

bool CDocApplication::ReloadBookshelf()
{
    CBookShelf* shelf = GetBookShelf();
    return shelf && shelf->Load(shelf->GetPath()) != 0;
}

CDocKeyState& TheDocKeyState()
{
    return KeyStates().Get();
}
void SetDocKeyState(CDocKeyState* keyState)
{
    KeyStates().pInstalled = keyState;
}
CDocProduction& TheDocProduction()
{
    return Productions().Get();
}
void SetDocProduction(CDocProduction* production)
{
    Productions().pInstalled = production;
}

CDocWaitCursor::CDocWaitCursor()
{
    // The destructor looks the frame up again, so the installed frame must not change during the
    // scope, or begin and end reach different objects.
    TheDocFrame().BeginWaitCursor();
}
CDocWaitCursor::~CDocWaitCursor()
{
    TheDocFrame().EndWaitCursor();
}

void SpeakStatus(int stringId)
{
    SpeakStatusText(LoadString(stringId));
}

void SpeakStatusText(const QString& text)
{
    // Tested before Stop, so with the setting off, speech already running is not interrupted.
    if (!ReadSetting(kAllowMsaa))
        return;
    CDocSpeech& speech = TheDocSpeech();
    speech.Stop();
    speech.Speak(SpokenText(text));
}
