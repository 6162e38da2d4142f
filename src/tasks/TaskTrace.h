// Trace categories of the task layer and the fixed type name its task traces print.
#pragma once

#include <cstdint>

// The task traces share their bit with the icon viewer's; the message queues and the
// thread registry use their own categories of core/TraceLog.h.
constexpr std::uint32_t kTraceMaskTasks = 0x40;

// Printed in the "name:%s" field of the task traces, the same for every task.
constexpr const char* kTaskTraceTypeName = "CTask";
