"""Makes the build tree's Wine prefix before the Wine tests run (a CTest
fixture), so that no test pays for it or races another one over it."""

from wine_session import WineSession

if __name__ == "__main__":
    WineSession(loader=None).stop()
