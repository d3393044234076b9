#pragma once

#include <QString>

// A braille translator: print text in, braille text out. The meaning of the mode values is the translator's.
class CBrailleBackend
{
public:
    virtual ~CBrailleBackend() = default;
    // True with the braille text in out; false when the translation failed.
    virtual bool Translate(const QString& text, QString& out) = 0;
    virtual void SetMode(int mode) = 0;
};
