#pragma once

#include <functional>

class CsvImport;
class QWidget;

// The import command of the main window: runs the CSV import dialog for a
// folder while the main window counts as busy with a modal dialog.
class AdImport
{
public:
    AdImport() = delete;

    // `wire` connects the dialog's signals before it runs; `reload` refills the
    // ad list after an import that wrote rows, also one cancelled midway; `refreshActions` is called
    // after each change of "windowIsOpen". True when an import ran to its end.
    static bool run(QWidget *parent, int folderId, const std::function<void(CsvImport *)> &wire,
                    const std::function<void()> &reload, const std::function<void()> &refreshActions);
};
