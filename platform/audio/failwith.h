#pragma once
// Failure reports of the engine's file layers: the reason goes to the caller's text when it asked for one.

#include <QString>

inline bool FailWith(QString* pError, const QString& strText)
{
    if (pError)
        *pError = strText;
    return false;
}
