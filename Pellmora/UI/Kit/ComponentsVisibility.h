#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;
class QWindow;

namespace pellmora {

class WindowCoverWatch;

// Tells its owner whether the window holding a widget can be seen: shown, not minimised and
// exposed by the window system. The first report always reaches the owner, later ones only on
// change. Main thread only.
class WindowVisibilityObserver : public QObject {
    Q_OBJECT
public:
    // `covering`: a window the X server says is covered whole by others cannot be seen either
    // (X11 only; Qt's xcb windows stay exposed under other windows).
    WindowVisibilityObserver(QWidget *host, std::function<void(bool)> onChange, bool covering = false);

    // Replaces the callback without reporting anything.
    void setOnChange(std::function<void(bool)> onChange) { m_onChange = std::move(onChange); }
    std::optional<bool> lastValue() const { return m_lastValue; }

    static bool isVisible(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void evaluate();
    void report(bool visible);

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    WindowCoverWatch *m_cover = nullptr;
    std::function<void(bool)> m_onChange;
    std::optional<bool> m_lastValue;
};

} // namespace pellmora
