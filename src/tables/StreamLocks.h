// The locks that serialise the file streams' operations within this process.
//
// Each lock may be taken again by the thread that holds it, as a stream operation taken
// under the lock calls another one (a length change seeks first).
#pragma once

#include <mutex>

// Held by CStreamPC reads, writes, seeks, flushes and length changes ("CStreamPCLock").
std::recursive_mutex& GetStreamPCLock();

// Held by the same CHandleStreamPC operations and its position queries
// ("CHandleStreamPCLock").
std::recursive_mutex& GetHandleStreamPCLock();

// Held while a file name is tested or repaired.
std::recursive_mutex& GetFileNameRepairLock();
