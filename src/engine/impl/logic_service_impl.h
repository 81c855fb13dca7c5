/*
 * Declares the rules of play as a class without data, given the board and state it needs with each
 * call. A chord reveals cells, and a reveal floods empty areas or ends the game on a mine.
 */
#pragma once
#include "engine/contracts/logic_service.h"

namespace zelvar {

class LogicServiceImpl final : public LogicService {
public:
    QCoro::Task<> revealCell(int x, int y, BoardService& board, StateService& state) override;
    void expandEmptyArea(int x, int y, BoardService& board) override;
    QCoro::Task<> chordCell(int x, int y, BoardService& board, StateService& state) override;
    QCoro::Task<> flagCell(int x, int y, BoardService& board, StateService& state) override;
    QCoro::Task<> unflagCell(int x, int y, BoardService& board, StateService& state) override;
    void hitMine(int x, int y, BoardService& board) override;
    // Callers set the game state to Won or Lost first, as the result is read from it.
    QCoro::Task<> endGame(StateService& state) override;
    QCoro::Task<> checkGameCompletion(BoardService& board, StateService& state) override;
    void updateMiningMethodForFlagAction(StateService& state) override;
};

}  // namespace zelvar
