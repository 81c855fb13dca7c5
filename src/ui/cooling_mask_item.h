#pragma once
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <array>

namespace zelvar {

// The pause before the replay's next step: a red shape whose shading closes in as the time
// runs out, with the seconds left in the middle.
class CoolingMaskItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(CoolingMask)
    Q_PROPERTY(bool overMax MEMBER _overMax NOTIFY inputsChanged)
    Q_PROPERTY(int durationMs READ durationMs WRITE setDurationMs NOTIFY inputsChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY inputsChanged)
    Q_PROPERTY(bool circular MEMBER _circular NOTIFY inputsChanged)
    // Which announced pause this is: a new value starts the countdown again from the full
    // duration (one mask stays in place through the steps of a replay).
    Q_PROPERTY(int cycle READ cycle WRITE setCycle NOTIFY inputsChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString text READ text NOTIFY progressChanged)
public:
    explicit CoolingMaskItem(QQuickItem* parent = nullptr);
    int durationMs() const { return _durationMs; }
    void setDurationMs(int v);
    bool running() const { return _running; }
    void setRunning(bool v);
    int cycle() const { return _cycle; }
    void setCycle(int v);
    double progress() const { return _progress; }
    QString text() const;
    void paint(QPainter* painter) override;

signals:
    void inputsChanged();
    void progressChanged();
    void finished();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void tick();
    bool _overMax = false;
    int _durationMs = 0;
    bool _running = false;
    bool _circular = false;
    int _cycle = 0;
    double _progress = 0;
    qint64 _startedAt = 0;  // wall time of progress 0 for the running animation
    int _timerId = 0;
};

}  // namespace zelvar
