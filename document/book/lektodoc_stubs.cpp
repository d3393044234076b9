// Minimal forms of operations that later topics own. Each topic moves its operations into its own
// lektodoc_<topic>.cpp and deletes them here; what is here keeps the document whole meanwhile.

#include "document/book/lektodoc.h"

// ---- Mapping to SMIL (issue 22) ---------------------------------------------------------------------------

// stub until mapping lands
void CLektoDoc::UpdateSmilMap(CSmil* smil)
{
    (void)smil;
    UpdateAllViews(nullptr, kHintNavTree);
}

// ---- Loading (issue 27) -----------------------------------------------------------------------------------

bool CLektoDoc::OpenBook(const QString& path, const QString& textId)
{
    (void)path;
    (void)textId;
    return false;
}
