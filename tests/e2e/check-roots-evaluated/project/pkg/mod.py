from pkg.impl import run_job
