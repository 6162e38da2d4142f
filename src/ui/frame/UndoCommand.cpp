#include "ui/frame/UndoCommand.h"

#include "core/Stream.h"

CUndoCommand::CUndoCommand() = default;

CUndoCommand::~CUndoCommand() = default;

void CUndoCommand::DoIt() {}
