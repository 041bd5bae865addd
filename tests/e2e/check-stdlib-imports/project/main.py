# The entry: it imports every module, so that each one's dead function shows its own doubt.
import checks
import handlers
import harmless
import keeps_importlib
import keeps_pickle
import keeps_sys
import keeps_mock
import keeps_pool
import shadowed
import third_party

if __name__ == "__main__":
    harmless.digest(b"")
    handlers.serve()
