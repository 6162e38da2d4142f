#include "settings/LogListPC.h"

CDateTime CLogListPC::Now() {
    return CDateTime::Now();
}
