#pragma once
#include <QObject>

#include "core/records/map_data.h"
#include "core/util/change_batch.h"

namespace zelvar {

// The live minefield: the value, the visible state and the flood-fill mark of every cell.
// Emits changed() on every change that says it notifies; changes made inside a batch() are
// announced once, when it closes.
class BoardService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BoardService() override = default;

    virtual void initializeBoard() = 0;
    virtual void resetVisited() = 0;
    virtual void loadMapToBoard(const Grid& grid) = 0;
    virtual int getCellValue(int x, int y) const = 0;
    virtual int getCellState(int x, int y) const = 0;
    virtual void setCellState(int x, int y, int state) = 0;
    virtual bool isCellVisited(int x, int y) const = 0;
    virtual void markCellVisited(int x, int y) = 0;
    virtual int unrevealedCount() const = 0;
    // Cells without a mine that are not revealed yet: the game is won when none is left.
    virtual int safeCellsLeft() const = 0;

    [[nodiscard]] ChangeAnnouncer::Batch batch() { return ChangeAnnouncer::Batch(_announcer); }

signals:
    void changed();

protected:
    void announceChange() { _announcer.changed(); }

private:
    ChangeAnnouncer _announcer{[this] { emit changed(); }};
};

}  // namespace zelvar
