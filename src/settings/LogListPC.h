// CLogListPC: the log list of the desktop, whose clock is the machine's local time with a
// resolution of one second.
#pragma once

#include "settings/LogList.h"

class CLogListPC : public CLogList {
public:
    CLogListPC() = default;
    ~CLogListPC() override = default;

    CDateTime Now() override;
};
