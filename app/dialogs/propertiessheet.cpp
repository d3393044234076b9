/*
 * Hands the document's data to two pages for editing and returns their lists through Store, so the
 * caller's data stays unchanged until it asks for them.
 */
#include "app/dialogs/propertiessheet.h"

#include "app/dialogs/customtestdlg.h"
#include "app/dialogs/manifestdlg.h"
#include "document/book/dochost.h"

CPropertiesSheet::CPropertiesSheet(const SPropertiesData& data, QWidget* parent)
    : CPropertySheet(tr("Properties"), parent)
{
    m_pManifest = new CManifestDlg;
    m_pManifest->m_items = data.manifest;
    m_pManifest->m_strPackageFolder = data.strPackageFolder;
    m_pManifest->m_otherIds = data.otherIds;
    m_pCustomTests = new CCustomTestDlg;
    m_pCustomTests->m_tests = data.tests;
    m_pCustomTests->m_pTags = data.pTags;
    AddPage(m_pManifest, tr("Manifest"));
    AddPage(m_pCustomTests, tr("SMIL Custom Tests"));
}

void CPropertiesSheet::Store(SPropertiesData& data) const
{
    // Only these two lists go back; folder, ids and tags are input.
    data.manifest = m_pManifest->m_items;
    data.tests = m_pCustomTests->m_tests;
}
