/*
 * Walks the files of a book breadth first from its package or ncc.html and collects one line of
 * text for each reference, region or manifest entry that does not hold. ReadFacts turns one file
 * into a FileFacts; CBookCheck keeps these per absolute path, so the walk and the fragment checks
 * share one reading. Resolve maps a reference to an absolute path or an empty text, and reports as
 * it goes. For a package the manifest has to be read before the walk, which it seeds, and compared
 * after it, when the set of reached files is complete.
 */
#include "tests/support/bookcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <map>

namespace
{
struct Reference
{
    QString value;
    qint64 line = 0;
    QString attribute;
};

struct ManifestItem
{
    QString id;
    QString href;
    QString mediaType;
    qint64 line = 0;
};

// What one file of the book says about its references and names.
struct FileFacts
{
    // False for audio, style sheets and the like, whose other fields stay empty; Resolve skips the
    // id check for them.
    bool isXml = false;
    QString parseError;
    QSet<QString> ids;
    QList<Reference> references;
    QSet<QString> regionIds;      // ids of the region elements of a SMIL layout
    QList<Reference> regionUses;  // region attributes naming them
    QList<ManifestItem> manifest; // a package's items
    QStringList spine;            // a package's itemref idrefs
    QString spineToc;             // the spine's toc idref
};

bool ReadsAsXml(const QString& path)
{
    static const QStringList suffixes = {
        QStringLiteral("opf"), QStringLiteral("ncx"),  QStringLiteral("smil"),  QStringLiteral("xml"),
        QStringLiteral("res"), QStringLiteral("html"), QStringLiteral("xhtml"), QStringLiteral("htm")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

bool IsReferenceAttribute(const QXmlStreamAttribute& attribute)
{
    static const QString xlink = QStringLiteral("http://www.w3.org/1999/xlink");
    const QStringView name = attribute.name();
    // A default xmlns does not apply to attributes, so a plain href has no namespace even inside
    // dtbook or ncx elements. Of the prefixed ones only XLink's href counts.
    if (!attribute.namespaceUri().isEmpty())
        return attribute.namespaceUri() == xlink && name == u"href";
    return name == u"src" || name == u"href" || name == u"smilref";
}

FileFacts ReadFacts(const QString& path)
{
    FileFacts facts;
    facts.isXml = ReadsAsXml(path);
    if (!facts.isXml)
        return facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        facts.parseError = QStringLiteral("cannot be read");
        return facts;
    }
    QXmlStreamReader xml(&file);
    // The books' DTDs are not read here: an entity they would declare (&nbsp; in XHTML) is reported as an
    // unresolved reference instead of failing the parse.
    bool inManifest = false;
    // Each flag holds between the tags of its element, so that an itemref or region elsewhere is
    // not collected.
    bool inSpine = false;
    bool inLayout = false;
    while (!xml.atEnd())
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::ProcessingInstruction &&
            xml.processingInstructionTarget() == u"xml-stylesheet")
        {
            // The data of a processing instruction is plain text, not parsed attributes, so the
            // href is cut out by pattern: type="text/css" href="text.css" gives text.css.
            static const QRegularExpression href(QStringLiteral("href\\s*=\\s*[\"']([^\"']*)[\"']"));
            const QRegularExpressionMatch match = href.match(xml.processingInstructionData().toString());
            if (match.hasMatch())
                facts.references.append(
                    {match.captured(1), xml.lineNumber(), QStringLiteral("xml-stylesheet")});
            continue;
        }
        if (token == QXmlStreamReader::EndElement)
        {
            const QStringView name = xml.name();
            if (name == u"manifest")
                inManifest = false;
            else if (name == u"spine")
                inSpine = false;
            else if (name == u"layout")
                inLayout = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString id = attributes.value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            facts.ids.insert(id);
        if (name == u"manifest")
            inManifest = true;
        else if (name == u"spine")
        {
            inSpine = true;
            facts.spineToc = attributes.value(QStringLiteral("toc")).toString();
        }
        else if (name == u"layout")
            inLayout = true;
        if (inManifest && name == u"item")
        {
            facts.manifest.append({id, attributes.value(QStringLiteral("href")).toString(),
                                   attributes.value(QStringLiteral("media-type")).toString(),
                                   xml.lineNumber()});
            // Were the href also added to the references, the package would reach every file it
            // lists, and no item could ever be found unreferenced.
            continue; // its href is checked as a manifest entry
        }
        if (inSpine && name == u"itemref")
            facts.spine.append(attributes.value(QStringLiteral("idref")).toString());
        if (inLayout && name == u"region" && !id.isEmpty())
            facts.regionIds.insert(id);
        for (const QXmlStreamAttribute& attribute : attributes)
        {
            if (IsReferenceAttribute(attribute))
                facts.references.append(
                    {attribute.value().toString(), xml.lineNumber(), attribute.qualifiedName().toString()});
            else if (attribute.namespaceUri().isEmpty() && attribute.name() == u"region")
                facts.regionUses.append(
                    {attribute.value().toString(), xml.lineNumber(), QStringLiteral("region")});
        }
    }
    if (xml.hasError())
        facts.parseError = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return facts;
}

class CBookCheck
{
public:
    explicit CBookCheck(const QString& bookFile)
        : m_root(QDir::cleanPath(QFileInfo(bookFile).absolutePath())),
          m_book(QDir::cleanPath(QFileInfo(bookFile).absoluteFilePath()))
    {
    }

    QStringList Run()
    {
        if (!QFileInfo(m_book).isFile())
            return {QStringLiteral("%1: no such file").arg(m_book)};
        const FileFacts& book = Facts(m_book);
        QList<QString> queue;
        QSet<QString> reached;
        // Marks a path when it is queued, not when it is read, so files that point at each other,
        // as a SMIL file and its text do, are walked once and the loop ends.
        const auto reach = [&](const QString& path)
        {
            if (!reached.contains(path))
            {
                reached.insert(path);
                queue.append(path);
            }
        };
        reach(m_book);
        const bool isPackage = QFileInfo(m_book).suffix().toLower() == u"opf";
        std::map<QString, ManifestItem> listed; // by absolute path
        // The package itself is already queued, so its references outside the manifest are
        // followed too. For an ncc.html the map stays empty and both manifest comparisons are
        // skipped.
        if (isPackage)
            ReadManifest(book, listed, reach);
        while (!queue.isEmpty())
        {
            const QString path = queue.takeFirst();
            const FileFacts& facts = Facts(path);
            if (!facts.parseError.isEmpty())
                Problem(path, 0, QStringLiteral("does not parse as XML: ") + facts.parseError);
            // Checked after the whole file is read, so a use may stand before the layout that
            // defines the region.
            for (const Reference& use : facts.regionUses)
                if (!facts.regionIds.contains(use.value))
                    Problem(
                        path, use.line,
                        QStringLiteral("region \"%1\" is not a region of this file's layout").arg(use.value));
            for (const Reference& reference : facts.references)
            {
                const QString target = Resolve(path, reference);
                if (!target.isEmpty())
                    reach(target);
            }
        }
        if (isPackage)
        {
            for (const QString& path : reached)
                if (path != m_book && !listed.count(path))
                    Problem(m_book, 0,
                            QStringLiteral("%1 is referenced but not in the manifest").arg(Relative(path)));
            // A DTD or entity file (a Z39.86-2002 package lists them) is named by doctypes, not read here.
            for (const auto& [path, item] : listed)
                if (path != m_book && !reached.contains(path) && QFileInfo(path).isFile() &&
                    item.mediaType != u"text/dtd")
                    Problem(m_book, item.line,
                            QStringLiteral("manifest item \"%1\" (%2) is referenced by no file of the book")
                                .arg(item.id, item.href));
        }
        return m_problems;
    }

private:
    // Fills listed and queues the files the book starts from. Each item goes through Resolve as if
    // it were a reference, which reports a missing file at the item's line. Such an item gets no
    // entry, so a spine naming its id is reported as well.
    template <typename Reach>
    void ReadManifest(const FileFacts& package, std::map<QString, ManifestItem>& listed, Reach reach)
    {
        QHash<QString, QString> pathOfId;
        for (const ManifestItem& item : package.manifest)
        {
            const QString path = Resolve(m_book, {item.href, item.line, QStringLiteral("href")});
            if (path.isEmpty())
                continue;
            // Has to be asked before the entry is written. With two items for one file the later
            // replaces the earlier in listed, but both ids stay in pathOfId and the spine may name
            // either.
            if (listed.count(path))
                Problem(m_book, item.line,
                        QStringLiteral("%1 is listed twice in the manifest").arg(item.href));
            listed[path] = item;
            pathOfId.insert(item.id, path);
            // The NCX and the resource files are the book's own starting points beside the spine (a
            // Z39.86-2002 package names its NCX by the id "ncx", of type "text/xml").
            if (item.mediaType == u"application/x-dtbncx+xml" ||
                item.mediaType == u"application/x-dtbresource+xml" ||
                (item.id == u"ncx" && item.mediaType == u"text/xml"))
                reach(path);
        }
        QStringList idrefs = package.spine;
        if (!package.spineToc.isEmpty())
            idrefs.append(package.spineToc);
        for (const QString& idref : idrefs)
        {
            if (pathOfId.contains(idref))
                reach(pathOfId.value(idref));
            else
                Problem(m_book, 0,
                        QStringLiteral("spine names \"%1\", which is no manifest item").arg(idref));
        }
    }

    // Reads a file at the first request and keeps the result. Callers hold the returned reference
    // while further files are added, which a std::map allows because its entries do not move; a
    // container that moves them would leave Run with dangling references.
    const FileFacts& Facts(const QString& path)
    {
        auto found = m_facts.find(path);
        if (found == m_facts.end())
            found = m_facts.emplace(path, ReadFacts(path)).first;
        return found->second;
    }

    // The file a reference names, or an empty text when it names none inside the book (reported) or an
    // outside link (not the book's business).
    QString Resolve(const QString& from, const Reference& reference)
    {
        const QString& value = reference.value;
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        // Tested before the scheme, which would otherwise match file: and a path such as C:\a.mp3
        // and let them pass as outside links.
        if (value.startsWith(u"file:", Qt::CaseInsensitive) || value.startsWith(u'/') ||
            value.contains(u'\\'))
        {
            // The values go into one arg call, which fills all places at once. In a chain of calls
            // a later one could take the %20 of a%201.mp3 for a place number.
            Problem(from, reference.line,
                    QStringLiteral("%1=\"%2\" is not a relative reference").arg(reference.attribute, value));
            return {};
        }
        if (scheme.match(value).hasMatch())
            return {};
        // Split before decoding, so that an encoded %23 stays part of the file name. From
        // a%201.mp3#x come the path "a 1.mp3" and the fragment x; the fragment is compared as
        // written.
        const qsizetype hash = value.indexOf(u'#');
        const QString pathPart = QUrl::fromPercentEncoding((hash < 0 ? value : value.left(hash)).toUtf8());
        const QString fragment = hash < 0 ? QString() : value.mid(hash + 1);
        if (pathPart.isEmpty() && fragment.isEmpty())
        {
            Problem(from, reference.line, QStringLiteral("%1 is empty").arg(reference.attribute));
            return {};
        }
        // Only a fragment, such as #p1, means the file itself. Cleaning folds the steps up:
        // ../t.xml in /b/s/x.smil becomes /b/t.xml, so the prefix test below sees where the path
        // ends up.
        const QString target =
            pathPart.isEmpty() ? from : QDir::cleanPath(QFileInfo(from).absolutePath() + u'/' + pathPart);
        // The added slash keeps a neighbour such as /p/book2/a.xml from passing as part of
        // /p/book.
        if (!target.startsWith(m_root + u'/'))
        {
            Problem(
                from, reference.line,
                QStringLiteral("%1=\"%2\" leads outside the book's folder").arg(reference.attribute, value));
            return {};
        }
        if (!QFileInfo(target).isFile())
        {
            Problem(from, reference.line,
                    QStringLiteral("%1=\"%2\" names a file that is not in the book's folder")
                        .arg(reference.attribute, value));
            return {};
        }
        // A missing id is reported, yet the target is still returned: the file exists and counts
        // as reached, so no second line about an unused item follows.
        if (!fragment.isEmpty())
        {
            const FileFacts& facts = Facts(target);
            if (facts.isXml && !facts.ids.contains(fragment))
                Problem(from, reference.line,
                        QStringLiteral("%1=\"%2\": %3 has no id \"%4\"")
                            .arg(reference.attribute, value, Relative(target), fragment));
        }
        return target;
    }

    QString Relative(const QString& path) const { return QDir(m_root).relativeFilePath(path); }

    void Problem(const QString& file, qint64 line, const QString& text)
    {
        m_problems.append(line > 0 ? QStringLiteral("%1:%2: %3").arg(Relative(file)).arg(line).arg(text)
                                   : QStringLiteral("%1: %2").arg(Relative(file), text));
    }

    QString m_root;
    QString m_book;
    std::map<QString, FileFacts> m_facts;
    QStringList m_problems;
};
} // namespace

QStringList WrittenBookProblems(const QString& bookFile)
{
    // A new checker for each call, so facts cached for one call never outlive it and a file
    // changed in between is read again.
    return CBookCheck(bookFile).Run();
}

::testing::AssertionResult BookResolvesInItsFolder(const QString& bookFile)
{
    const QStringList problems = WrittenBookProblems(bookFile);
    if (problems.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << bookFile.toStdString() << ":\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
}
