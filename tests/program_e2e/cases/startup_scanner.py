"""Start-up, idling and File > Exit with the simulated film scanner alone."""

from cases._startup import (ends_with_file_exit, idles, shows_the_standard_setups, starts_to_an_idle_main_window,
                            starts_with_the_crop_tool)

PROGRAM = {"devices": "scanner"}


def case_starts_to_an_idle_main_window(p):
    starts_to_an_idle_main_window(p, "2024")


def case_starts_with_the_crop_tool(p):
    starts_with_the_crop_tool(p)


def case_shows_the_standard_setups(p):
    shows_the_standard_setups(p, "RGB standard", ["RGB standard", "Negative RGB standard"])


def case_idles(p):
    idles(p)


def case_ends_with_file_exit(p):
    ends_with_file_exit(p)
