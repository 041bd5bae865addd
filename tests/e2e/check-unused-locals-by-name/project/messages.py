def count(hosts):
    """Return the host count; it doesn't check them."""
    host = hosts[0]
    t = len(hosts)
    i = 1
    raise ValueError("unexpected response: %i" % len(hosts))
