class Service:
    class Worker:
        def run(self):
            return 1
