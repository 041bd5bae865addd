MIDDLEWARE = ["app.middleware.Timing"]
LOGGING = {
    "version": 1,
    "filters": {"f": {"()": "app.logfilters.RequireDebugFalse"}},
}
