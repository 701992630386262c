#include "common/inputtextdialog.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/databasedamage.h"
#include "storage/serverwatch.h"
#include "ui_inputtextdialog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <optional>

InputTextDialog::InputTextDialog(QWidget *parent, const QString &text, bool textOnly, bool deleteBox)
    : QDialog(parent)
    , ui(new Ui::InputTextDialog)
    , m_textOnly(textOnly)
{
    ui->setupUi(this);
    ui->plainTextEdit->setPlainText(text);
    if (!deleteBox)
        ui->RemoveCheckBox->hide();
    ui->plainTextEdit->setFocus();
    ui->plainTextEdit->moveCursor(QTextCursor::End);
}

InputTextDialog::~InputTextDialog()
{
    delete ui;
}

QString InputTextDialog::getText() const
{
    return ui->plainTextEdit->toPlainText();
}

bool InputTextDialog::doDelete() const
{
    return ui->RemoveCheckBox->isChecked();
}

void InputTextDialog::setSqlConnection(const QString &connectionName)
{
    m_sqlConnection = connectionName;
}

void InputTextDialog::setAccessCheck(const std::function<bool()> &check)
{
    m_accessCheck = check;
}

void InputTextDialog::on_RemoveCheckBox_toggled(bool checked)
{
    ui->plainTextEdit->setEnabled(!checked);
}

void InputTextDialog::accept()
{
    if (m_textOnly) {
        QDialog::accept();
        return;
    }
    if (m_accessCheck && !m_accessGranted) {
        if (!m_accessCheck())
            return;
        m_accessGranted = true;
    }
    QString error;
    if (runStatement(ui->plainTextEdit->toPlainText(), &error)) {
        QDialog::accept();
        return;
    }
    Statics::showMessage(this, shownError(error), 0);
}

bool InputTextDialog::runStatement(const QString &sql, QString *error)
{
    const QString name = QStringLiteral("SQLQuery_")
                         + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    const QString source = m_sqlConnection.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection)
                                                     : m_sqlConnection;
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        // On a server that stopped answering the window neither connects nor waits.
        const bool server = db.driverName().startsWith(QLatin1String("QMYSQL")) && ServerWatch::running();
        if (server && !ServerWatch::answersNow()) {
            *error = ServerWatch::goneText();
        } else if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QString statement = sql;
            // The MySQL server reads a backslash as an escape; the statement is meant literally.
            if (db.driverName().startsWith(QLatin1String("QMYSQL")))
                statement.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            DatabaseDamage::guard(db);
            QSqlQuery query(db);
            bool cut = false;
            {
                std::optional<ServerWatch::Statement> watched;
                if (server)
                    watched.emplace(db);
                ok = query.exec(statement);
                cut = watched && watched->cut();
            }
            if (!ok && query.lastError().text().contains(QLatin1String("database is locked"))) {
                // A worker holds the write lock for a moment; one more try, as the database layer does.
                QThread::msleep(200);
                ok = query.exec(statement);
            }
            if (cut) {
                // Whether the statement ran stays open: the server did not answer.
                ok = false;
                *error = ServerWatch::goneText();
                qWarning().noquote() << "SQL statement cut, the server did not answer";
            } else if (!ok) {
                DatabaseDamage::meets(query.lastError(), db.driver());
                *error = query.lastError().text();
                qWarning().noquote() << "SQL Error:" << *error;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
