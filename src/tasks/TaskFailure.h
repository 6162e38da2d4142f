// How a task's thread reports an exception thrown by a job: the program's standard
// pattern (a message box per kind of exception) and whether the job may run again.
#pragma once

#include <string>

enum ETaskFailureKind {
    eTaskFailureMemory,    // the framework's memory exception
    eTaskFailureFile,      // the framework's file exception
    eTaskFailureFramework, // any other framework exception
    eTaskFailureStandard,  // a standard-library exception
    eTaskFailureUnknown,   // anything else
};

// The task window's source name and the lines its thread routine reports.
constexpr const char* kTaskWindowSourceName = "CTaskwindow.cpp";
constexpr int kTaskThreadStandardLine = 596;
constexpr int kTaskThreadUnknownLine = 636;
constexpr int kCreateQueueStandardLine = 348;
constexpr int kCreateQueueUnknownLine = 355;

struct CTaskFailure {
    ETaskFailureKind fKind = eTaskFailureUnknown;
    // The exception's own description (framework exceptions; may be empty) or what().
    std::string fDescription;

    // Everything but a standard-library exception lets the job run again.
    bool IsRerunnable() const { return fKind != eTaskFailureStandard; }
    bool operator==(const CTaskFailure& other) const = default;
    // A short text for the task's status: the description, else the kind's text.
    std::string GetStatusText() const;
};

// Classifies the exception being handled; call only inside a catch block. The end request
// of a worker thread is rethrown.
CTaskFailure DescribeCurrentException();
// Shows the failure as the standard pattern does.
void ShowTaskFailure(const CTaskFailure& failure, const char* sourceFile, int standardLine, int unknownLine);
