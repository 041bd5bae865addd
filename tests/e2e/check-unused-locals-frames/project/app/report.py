def report(error):
    tb = error.__traceback__
    while tb is not None:
        print(tb.tb_frame.f_code.co_name, tb.tb_frame.f_locals)
        tb = tb.tb_next
