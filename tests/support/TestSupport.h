#pragma once

#include <QImage>
#include <QString>

class QWidget;

#include <functional>
#include <QTemporaryDir>

namespace pellmora::test {

// A fresh folder under the test's temporary home, removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Runs the GUI thread's event loop until pred() holds or timeoutMs passes. The default is
// generous: it only bounds a failing wait, and a loaded machine may need seconds.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 15000);

// A widget's picture at one pixel a point, whatever the scale (QT_SCALE_FACTOR), so checks written
// in points hold at 1, 1.5 and 2.
QImage grabInPoints(QWidget *widget);

} // namespace pellmora::test
