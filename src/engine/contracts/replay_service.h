#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

#include "core/records/battlefront.h"

namespace zelvar {

// Plays back the recorded games of a battlefront. Emits changed() whenever it notifies.
class ReplayService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ReplayService() override = default;

    virtual QCoro::Task<> replayBattlefront(Battlefront battlefront) = 0;
    virtual QCoro::Task<> switchToBattlefrontLevel(int level) = 0;
    virtual QCoro::Task<> goToNextLevel() = 0;
    virtual QCoro::Task<> goToPreviousLevel() = 0;
    virtual QCoro::Task<> playReplay() = 0;
    virtual QCoro::Task<> stepForward() = 0;
    virtual QCoro::Task<> stepBackward() = 0;
    virtual void pauseReplay() = 0;
    // Ends a running playback for good (its page closed, another game began): no further
    // step runs, and a playback waiting for its next step ends when that wait does.
    virtual void stopReplay() = 0;

    virtual bool hasNextLevel() const = 0;
    virtual bool hasPreviousLevel() const = 0;
    virtual bool canStepForward() const = 0;
    virtual bool canStepBackward() const = 0;
    virtual bool isReplaying() const = 0;
    virtual bool nextReplayDurationOverMax() const = 0;
    virtual bool showingCoolingMask() const = 0;
    virtual std::optional<int> nextReplayX() const = 0;
    virtual std::optional<int> nextReplayY() const = 0;
    virtual std::optional<int> nextReplayDurationMs() const = 0;

signals:
    void changed();
};

}  // namespace zelvar
