#pragma once

#include <QString>

#include <atomic>
#include <memory>

// Turns arbitrary HTML (a DAISY 2.02 "ncc.html", an ordinary web page) into well-formed XHTML that an XML
// parser accepts without a DTD: named entities come out as numeric references, there is no XML declaration
// (the result is text, not bytes in some encoding) and, unless SetOption asks for one, no document type
// declaration. Settings come from a "key: value" configuration file; the
// component's own messages are kept in memory instead of a file.
class CTidy
{
public:
    CTidy();
    virtual ~CTidy();
    CTidy(const CTidy&) = delete;
    CTidy& operator=(const CTidy&) = delete;

    // False when the component could not be created; start-up refuses to go on without it.
    bool IsCreated() const;

    // Reads the settings in the file at path over the current ones. False (with the reason in Messages())
    // when the file cannot be read or holds settings the component does not know; good settings still apply.
    bool LoadConfig(const QString& path);

    // The document-type setting: "omit" (the default), "auto", "strict", "loose" or a public identifier.
    void SetOption(const QString& docType);

    // Elements nested deeper than this (as the tags tell, before any repair) are refused: no real document
    // nears it, and the component would need stack and time without bound.
    static constexpr int kMaxNestingDepth = 1000;
    // How deep the tree the component builds may grow, the levels its repairs add included (an unclosed
    // element opened again in every paragraph, an end tag it ignores): a text whose tree grows past this is
    // stopped as it grows, since such repairs also cost time with the square of the depth.
    static constexpr int kMaxRepairedDepth = 4 * kMaxNestingDepth;
    // An element with more attributes than this is refused likewise: the component's time grows with the
    // square of their number.
    static constexpr int kMaxAttributes = 1000;

    // The cleaned markup of text, or an empty text when the component is missing, cannot make sense of it
    // or the text nests too deeply (Messages() then says so). Without the component the caller tells the
    // user (string 4101).
    QString CleanUp(const QString& text);

    // The component's messages of the last LoadConfig or CleanUp, one a line.
    QString Messages() const;

    // The clean-ups of the calling thread stop, as past their budget, once the flag is set (a worker's
    // reads that are no longer wanted); null for none. The flag must outlive its installation.
    static void SetStopFlagForThisThread(const std::atomic<bool>* flag);

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
