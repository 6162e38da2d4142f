// The locks that serialise the file streams' operations.
//
// The two stream locks are named mutexes ("CStreamPCLock", "CHandleStreamPCLock"): every
// process that runs the program in one session opens the same two, so the stream operations of
// two running instances are kept apart as well as those of one process's threads (instances in
// other sessions have locks of their own). Each lock may be taken again by the thread that holds
// it, as a stream operation taken under the lock calls another one (a length change seeks first).
#pragma once

#include <mutex>

#include "platform/NamedMutex.h"

// Held by CStreamPC reads, writes, seeks, flushes and length changes.
CNamedMutex& GetStreamPCLock();

// Held by the same CHandleStreamPC operations and its position queries.
CNamedMutex& GetHandleStreamPCLock();

// Held while a file name is tested or repaired (within this process).
std::recursive_mutex& GetFileNameRepairLock();
