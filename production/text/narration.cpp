/*
 * Turns a book's text into wav files and ties each file to the place that plays it. Run drives the
 * work: it prepares the folders, walks the SMIL body for text references, then speaks the
 * navigation labels, the title and the author. Every spoken piece goes through SpeakAndMeasure,
 * whose length becomes the end of the clip stored in the SMIL file, the nav point or the document.
 * Failures do not end the run; they collect in member lists, and together with the stop and sync
 * flags they decide at the end whether the package is marked as fully narrated.
 */
#include "production/text/narration.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/progress.h"
#include "model/nav/navpoint.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "platform/file/safefilewriter.h"

#include <QFile>

namespace
{

// An id that names a file inside the narration folder: letters, digits, '_', '-' and '.' only, never "..".
bool IsNarrationId(const QString& id)
{
    if (id.isEmpty() || id.contains(QLatin1String("..")) || !IsPlainFileName(id))
        return false;
    // Letters of any script pass, since QChar tests Unicode: "sent_0001" and "é1" are accepted,
    // while "a:b" fails at the colon.
    for (const QChar c : id)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-' && c != u'.')
            return false;
    return true;
}

} // namespace

// The engine is held by reference, so it must outlive the returned function. Success is judged
// only by the file being there afterwards, which is why SpeakAndMeasure removes an older file at
// the path before it calls this.
SpeakIntoFile SpeakIntoFileWith(CSpeechEngine& engine)
{
    return [&engine](const QString& text, const QString& wavPath)
    {
        engine.SetOutputFile(wavPath, 0);
        engine.Speak(text);
        engine.SetOutputFile(QString(), 0);
        return FileExists(wavPath) == 1;
    };
}

CNarration::CNarration(CLektoDoc& doc, SpeakIntoFile speak) : m_doc(doc), m_speak(std::move(speak)) {}

void CNarration::Run()
{
    CDocWaitCursor wait;
    ShowProgress(true);
    // Playback and speech stop first: the speech engine is about to speak into files.
    m_doc.OnAudioCommand(kCmdPause);
    AddProgressText(QStringLiteral("Generating audio from text content...\n"));

    const QString folder = WithSlash(m_doc.m_bstrBookFolder);
    if (m_doc.m_pPackage)
    {
        // A package "book.opf" gives the label folder "book_wav" beside it.
        QString labels = m_doc.m_pPackage->GetPath() + QStringLiteral("_wav");
        labels.remove(QStringLiteral(".opf"));
        m_strLabelFolder = WithSlash(labels);
        CreateFolders(m_strLabelFolder);
    }
    if (m_doc.m_pText)
    {
        // With a text "book.xml", the element "sent_0001" ends up in "book_wav/book_sent_0001.wav"
        // under the book folder.
        m_strTextName = GetFileNamePart(m_doc.m_pText->GetPath());
        m_strTextName.remove(QStringLiteral(".xml"));
        // The text's own folder is made as well: the text and the package may have different names.
        m_strTextFolder = folder + m_strTextName + QStringLiteral("_wav/");
        CreateFolders(m_strTextFolder);
    }

    // Every file of the run is made durable at its end, each file once and each folder once, rather than
    // with syncs at each file's commit: the book names the files only when it is next saved.
    CFolderSyncBatch durable(CFolderSyncBatch::kFilesToo);
    int counter = 0;
    // The null node makes the walk start at the SMIL body. A cancelled walk skips the labels
    // below, but the clips and manifest rows already made stay in the document.
    SpeakTextToAudioFiles(CXmlNode(), counter);
    if (!m_bStopped)
    {
        SpeakNavLabels();
        SpeakTitleAndAuthor();
    }
    QString syncError;
    // Runs after the last file is spoken, as the batch covers the whole run. A failed sync keeps
    // the clips but, through m_bUnsynced, denies the book its new type.
    if (!durable.Finish(&syncError))
    {
        AddProgressText(QStringLiteral("The audio files are not safely on disc: %1.\n").arg(syncError));
        m_bUnsynced = true;
    }
    for (const QString& id : m_refusedIds)
        AddProgressText(
            QStringLiteral("The text element \"%1\" has no audio: its id names no file.\n").arg(id));
    for (const QString& file : m_failedFiles)
        AddProgressText(QStringLiteral("The audio file \"%1\" could not be made.\n").arg(file));
    // A book is "audioFullText" only when all its text has audio.
    if (m_doc.m_pPackage && !m_bStopped && !m_bUnsynced && m_failedFiles.isEmpty() && m_refusedIds.isEmpty())
    {
        m_doc.m_pPackage->SetAudioFormat(QStringLiteral("wav"));
        m_doc.m_pPackage->SetMultimediaType(QStringLiteral("audioFullText"));
        m_doc.m_bHasAudio = true;
    }
    else if (m_bStopped)
        AddProgressText(QStringLiteral("Stopped: the book keeps its type.\n"));
    ShowProgress(false);
    TraceLog(QStringLiteral("Generating audio from text complete.\n"));
}

// Gives the length of the spoken file as the audio control reports it, or -1 with the path noted
// in m_failedFiles, so callers need only skip the item. An empty speak function counts as a
// failure too.
int CNarration::SpeakAndMeasure(const QString& text, const QString& path)
{
    QFile::remove(path);
    if (!m_speak || !m_speak(text, path))
    {
        m_failedFiles.append(path);
        return -1;
    }
    // The buffer serves only to measure the file and is closed whether or not the clip loads. A
    // failed load leaves length at -1.
    int buffer = theAudioCtl.CreateBuffer();
    if (buffer < 0)
    {
        m_failedFiles.append(path);
        return -1;
    }
    AUDIOINFO clip;
    clip.m_bstrSrc = path;
    clip.m_nBuffer = buffer;
    int length = -1;
    if (theAudioCtl.LoadClip(&clip))
        length = theAudioCtl.GetLength(buffer);
    theAudioCtl.CloseBuffer(buffer);
    if (length < 0)
        m_failedFiles.append(path);
    return length;
}

// Recursive walk in document order. The counter is shared by reference across all levels, and a
// stop travels upwards through m_bStopped, which each caller checks after the inner call returns,
// not through the returned count.
int CNarration::SpeakTextToAudioFiles(const CXmlNode& nodeIn, int& counter)
{
    TraceLog(QStringLiteral("Sending TTS to audio files.\n"));
    CSmil* smil = m_doc.m_pSmil.get();
    CBookText* text = m_doc.m_pText.get();
    if (!smil || !text)
        return counter;
    CXmlNode node = nodeIn;
    if (!node)
    {
        if (!smil->SelectSingleNode(QStringLiteral("//body"), node) || !node)
            return counter;
        CXmlNodeList all;
        smil->SelectNodes(QStringLiteral("descendant::node()"), all, node);
        SetProgress(0, static_cast<int>(all.size()));
    }
    CXmlNodeList children;
    smil->SelectNodes(QStringLiteral("child::node()"), children, node);
    const auto step = [&](int by)
    {
        counter += by;
        SetProgress(counter, 0);
        if (IsProgressCancelled())
            m_bStopped = true;
        return !m_bStopped;
    };
    for (const CXmlNode& child : children)
    {
        // Anything but a "text" element is only descended into, so nested seqs and pars are
        // reached at any depth.
        if (smil->GetNodeName(child) != QLatin1String("text"))
        {
            SpeakTextToAudioFiles(child, counter);
            if (m_bStopped || !step(1))
                return counter;
            continue;
        }
        // The fragment after the last '#', whatever it holds: an id that is no plain name is refused below.
        const QString src = smil->GetAttribute(child, QStringLiteral("src"));
        const qsizetype hash = src.lastIndexOf(QLatin1Char('#'));
        // "book.xml#sent_0001" gives "sent_0001". A src without '#' gives an empty id and is
        // passed over.
        const QString id = hash < 0 ? QString() : src.mid(hash + 1);
        if (id.isEmpty() || id == QLatin1String("start"))
            continue;
        const CXmlNode element = text->FindNodeById(id);
        if (!element)
            continue;
        const QString words = text->GetText(element).trimmed();
        if (!words.isEmpty())
        {
            // Tested only once there are words to speak, so an unusable id on an empty element is
            // not reported and does not cost the book its type.
            if (!IsNarrationId(id))
            {
                m_refusedIds.append(id);
                continue;
            }
            const QString path =
                m_strTextFolder + m_strTextName + QLatin1Char('_') + id + QStringLiteral(".wav");
            const int length = SpeakAndMeasure(words, path);
            if (length < 0)
                continue;
            AUDIOINFO clip;
            clip.m_bstrSrc = path;
            clip.m_nClipBegin = 0;
            clip.m_nClipEnd = length;
            // The clip goes to node, the parent of the text reference, and spans the whole file: a
            // length of 2500 gives a clip from 0 to 2500.
            smil->SetAudioInfo(node, clip);
            m_doc.AddAudioToManifest(path);
        }
        if (!step(2))
            return counter;
    }
    return counter;
}

void CNarration::SpeakNavLabels()
{
    AddProgressText(QStringLiteral("Updating nav map...\n"));
    CNavMap& navMap = m_doc.m_navMap;
    SetProgress(0, navMap.GetSize());
    for (int i = 0; i < navMap.GetSize(); ++i)
    {
        SetProgress(i, 0);
        CNavPoint* point = navMap.GetNavPointAt(i);
        if (!point)
            break;
        // The map's root is no navPoint of the NCX: a label spoken for it would be a file nothing plays.
        if (!point->m_bInNcx || point == navMap.GetRootNavPoint() ||
            point->m_label.m_bstrText.trimmed().isEmpty())
            continue;
        if (!IsNarrationId(point->m_bstrId))
        {
            m_refusedIds.append(point->m_bstrId);
            continue;
        }
        // The prefix keeps a label apart from "doctitle.wav" and "docauthor.wav", which share this
        // folder.
        const QString path =
            m_strLabelFolder + QStringLiteral("ncx_") + point->m_bstrId + QStringLiteral(".wav");
        const int length = SpeakAndMeasure(point->m_label.m_bstrText, path);
        if (length < 0)
            continue;
        m_doc.AddAudioToManifest(path);
        // A reference into the nav point itself: the fresh AUDIOINFO clears whatever an earlier
        // clip left before the new path and end are set. On failure the loop has already moved on,
        // so the old clip stays.
        AUDIOINFO& clip = point->m_label.m_audio;
        clip = AUDIOINFO();
        clip.m_bstrSrc = path;
        clip.m_nClipEnd = length;
    }
    // The labels were changed directly through their points, so the map is told once, after the
    // loop.
    navMap.NoteChanged();
}

void CNarration::SpeakTitleAndAuthor()
{
    AddProgressText(QStringLiteral("Updating title and author info...\n"));
    CDTBook3Package* package = m_doc.m_pPackage.get();
    if (!package)
        return;
    // The label spoken into its file becomes the clip, which the setter takes with the text; a file that
    // did not load changes nothing.
    const auto speakLabel = [this](const QString& text, const char* file, AUDIOINFO& clip, auto set)
    {
        if (text.isEmpty())
            return;
        const QString path = m_strLabelFolder + QLatin1String(file);
        const int length = SpeakAndMeasure(text, path);
        if (length < 0)
            return;
        m_doc.AddAudioToManifest(path);
        // clip is the document's own m_titleAudio or m_authorAudio, so the setter receives the
        // address of a member that is already updated.
        clip = AUDIOINFO();
        clip.m_bstrSrc = path;
        clip.m_nClipEnd = length;
        (m_doc.*set)(text, &clip);
    };
    speakLabel(package->GetTitle(), "doctitle.wav", m_doc.m_titleAudio, &CLektoDoc::SetBookTitle);
    speakLabel(package->GetAuthor(), "docauthor.wav", m_doc.m_authorAudio, &CLektoDoc::SetAuthor);
}
