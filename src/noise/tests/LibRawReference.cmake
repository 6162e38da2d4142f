# LibRaw, when installed, demosaics the quality test's mosaic with AHD for comparison.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(NOISE_LIBRAW QUIET IMPORTED_TARGET libraw)
endif()
if(TARGET vantrel_noise_tests AND NOISE_LIBRAW_FOUND)
    target_link_libraries(vantrel_noise_tests PRIVATE PkgConfig::NOISE_LIBRAW)
    target_compile_definitions(vantrel_noise_tests PRIVATE VANTREL_HAVE_LIBRAW)
endif()
