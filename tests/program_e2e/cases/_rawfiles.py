"""What the raw scan file groups share: the browser window, opened from the Tools menu when it
is not up yet."""


def open_browser(p):
    browser = p.window(cls="CIconWindow", timeout=2)
    if browser is None:
        p.menu("Tools", "Browser")
        browser = p.window(cls="CIconWindow", timeout=10)
    p.check(browser is not None, "the browser did not open")
    return browser
