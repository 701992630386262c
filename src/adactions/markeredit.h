#pragma once

#include <QDialog>

class Dbfunc;
class QLineEdit;
class QListWidget;

// The own markers of one module (0 ads, 1 conversations): add, rename, recolour and delete.
class MarkerEdit : public QDialog
{
    Q_OBJECT
public:
    MarkerEdit(QWidget *parent, Dbfunc *db, int module);

    void addMarker();
    void saveMarker();
    // Deleting a marker also takes it off every ad and conversation that carries it.
    bool deleteMarker();

private:
    void load();
    void showCurrent();

    Dbfunc *m_db;
    int m_module;
    QListWidget *m_list;
    QLineEdit *m_name;
    QLineEdit *m_colour;
};
