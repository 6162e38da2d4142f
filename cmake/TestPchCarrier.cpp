// Carries the precompiled header that the test programs share; it runs no test itself.
