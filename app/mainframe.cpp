#include "app/mainframe.h"

#include "app/lektoapp.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMetaObject>

CMainFrame::CMainFrame()
{
    setObjectName(QStringLiteral("CVXProducerMainWnd"));
    setWindowTitle(QStringLiteral("Voxtrel Verozara"));
    m_pMdiArea = new QMdiArea(this);
    setCentralWidget(m_pMdiArea);
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::LoadFrame()
{
    if (theApp && theApp->m_components.startSpeechEngine && !theApp->m_components.startSpeechEngine())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    return true;
}
