#pragma once

#include <QString>

#include <memory>

class CBrailleBackend;

// The braille translator of the braille view: print text to braille text (Unicode braille patterns with the
// liblouis tables). Without a translator (its tables did not load) every translation gives the empty text
// and modes do nothing; the user was told once, when it was made. Start-up refuses to go on without
// liblouis itself, and leaves the tables to the first translation.
class CTranslator
{
public:
    // liblouis with the table list of the profile ("Settings" "Braille Tables", default
    // "unicode.dis,en-us-g2.ctb"), made at first use: start-up's check comes after the profile and the
    // message boxes are there, which a global object's construction precedes.
    CTranslator();
    // liblouis with a table list ("unicode.dis,en-us-g2.ctb").
    explicit CTranslator(const QString& tables);
    // A given translator; null stands for one that could not be made.
    explicit CTranslator(std::unique_ptr<CBrailleBackend> backend);
    virtual ~CTranslator();
    CTranslator(const CTranslator&) = delete;
    CTranslator& operator=(const CTranslator&) = delete;

    // The braille text, or "" when the translation fails or there is no translator.
    QString Translate(const QString& text);
    // The page with the text of every text node in braille (see MapHtmlText): a text whose translation
    // fails stays print, and the braille blank becomes a space, so that lines still break between words.
    QString TranslateHtml(const QString& html);
    void SetMode(int mode);
    // False when the translator could not be made (made now when it is not yet).
    bool HasComponent();
    // Whether the translator's library is there (start-up's check): the tables are not compiled for it.
    static bool ComponentExists();

private:
    void Attach(std::unique_ptr<CBrailleBackend> backend);
    void MakeDeferred();

    std::unique_ptr<CBrailleBackend> m_pTranslator;
    bool m_bDeferred = false; // made at first use
};

extern CTranslator theTranslator;
