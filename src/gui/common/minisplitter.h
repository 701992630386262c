#pragma once

#include <QSplitter>

// A splitter with one-pixel handles.
class MacSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit MacSplitter(QWidget *parent = nullptr);
    ~MacSplitter() override;

    QSize sizeHint() const override;

protected:
    QSplitterHandle *createHandle() override;
};
