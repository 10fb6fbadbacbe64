#pragma once

#include <QWidget>

class QPushButton;

namespace pellmora {

class SettingsServices;
class TextLabel;

// Which version runs, a button that copies three diagnostic lines for a support message, and the
// program's privacy promises.
class AboutSettings : public QWidget {
    Q_OBJECT
public:
    struct Promise {
        const char *symbol;
        QString title;
        QString text;
    };

    explicit AboutSettings(SettingsServices &services, QWidget *parent = nullptr);

    static QList<Promise> promises();
    static QString versionLine();
    static QWidget *privacy(const QString &symbol, const QString &title, const QString &text);

    bool copied() const { return m_copied; }
    QPushButton *copyButton() const { return m_copy; }
    TextLabel *versionLabel() const { return m_version; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void copySystemInfo();
    void refreshButton();

    QPushButton *m_copy;
    TextLabel *m_version;
    bool m_copied = false;
};

} // namespace pellmora
