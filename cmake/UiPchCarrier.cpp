// Carries the precompiled header that the user-interface libraries share; it holds no code.
