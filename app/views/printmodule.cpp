// Printing, in a module of its own beside the program: Qt's print support (QPrinter, QPrintDialog and what
// they bring) is loaded with the first print instead of at every start. The braille view loads the module and
// calls VxPrintDocument.
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QWidget>

// The print dialog on parent, then the document on the printer chosen. False when the user cancelled.
extern "C" Q_DECL_EXPORT bool VxPrintDocument(const QTextDocument* document, QWidget* parent)
{
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    document->print(&printer);
    return true;
}
