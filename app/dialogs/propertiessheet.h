#pragma once

#include "app/dialogs/propertysheet.h"

struct SPropertiesData;
class CCustomTestDlg;
class CManifestDlg;

// The Properties sheet: the Manifest page and the custom tests page over what the document hands in. After
// OK, Store gives the pages' lists back; the sheet never writes the book.
class CPropertiesSheet : public CPropertySheet
{
    Q_OBJECT
public:
    explicit CPropertiesSheet(const SPropertiesData& data, QWidget* parent = nullptr);

    // The manifest rows and the tests as edited.
    void Store(SPropertiesData& data) const;

    CManifestDlg* m_pManifest = nullptr;
    CCustomTestDlg* m_pCustomTests = nullptr;
};
