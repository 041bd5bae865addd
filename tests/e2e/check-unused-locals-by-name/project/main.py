import cycle_a
import frames
import messages
import runner

if __name__ == "__main__":
    frames.lookup()
    frames.kept(int)
    frames.elsewhere()
    messages.count([1])
    runner.run_body("print(counter)")
    runner.spare()
    cycle_a.work()
