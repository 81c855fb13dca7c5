#pragma once
#include <QCoro/QCoroTask>

namespace zelvar {

class BoardService;
class StateService;

// The rules of the game. Stateless: every call names the board and the state it works on.
class LogicService {
public:
    virtual ~LogicService() = default;
    virtual QCoro::Task<> revealCell(int x, int y, BoardService& board, StateService& state) = 0;
    virtual void expandEmptyArea(int x, int y, BoardService& board) = 0;
    virtual QCoro::Task<> chordCell(int x, int y, BoardService& board, StateService& state) = 0;
    virtual QCoro::Task<> flagCell(int x, int y, BoardService& board, StateService& state) = 0;
    virtual QCoro::Task<> unflagCell(int x, int y, BoardService& board, StateService& state) = 0;
    virtual void hitMine(int x, int y, BoardService& board) = 0;
    virtual QCoro::Task<> endGame(StateService& state) = 0;
    virtual QCoro::Task<> checkGameCompletion(BoardService& board, StateService& state) = 0;
    virtual void updateMiningMethodForFlagAction(StateService& state) = 0;
};

}  // namespace zelvar
