def run_job():
    pass
