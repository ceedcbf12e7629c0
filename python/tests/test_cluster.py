"""The tiles on dask.distributed: a LocalCluster of several worker processes computes the same
bytes as the run in memory, the edges between tiles passed from process to process, and the
shelter measures too."""

import numpy
import pytest

import leemap
from conftest import terrain_of

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_a_local_cluster_of_worker_processes_gives_the_bytes_of_one_run():
    elevation = terrain_of("int16", 150, 130, seed=31)
    floats = terrain_of("float32", 110, 140, seed=32)
    floats[::17, ::5] = numpy.nan
    rose = [(0, 1), (90, 2), (200, 1.5), (315, 0.5)]
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  worker_dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 3
        whole = leemap.exposure(da.from_array(elevation, chunks=(40, 35)), 30, [30, 120, 210, 300], 6)
        shares = leemap.sheltered_share(da.from_array(floats, chunks=(29, 50)), 30, rose, 6)
        # The shelter angle within a reach, tile by tile from windows, and depth over the whole raster.
        angles = leemap.measures(da.from_array(floats, chunks=(29, 50)), 30, [30, 200], None, "angle", reach=100)
        depth = leemap.measures(da.from_array(elevation, chunks=(40, 35)), 30, 120, 6, "depth")
        with distributed.get_task_stream(client) as stream:
            got_whole, got_shares, got_angles, got_depth = client.compute([whole, shares, angles, depth], sync=True)
        # The tiles ran on more than one worker, their edges handed on between processes.
        workers = {task["worker"] for task in stream.data if "leemap-tile-" in str(task["key"])}
        assert len(workers) >= 2
    assert got_whole.tobytes() == leemap.exposure(elevation, 30, [30, 120, 210, 300], 6).tobytes()
    assert got_shares.tobytes() == leemap.sheltered_share(floats, 30, rose, 6).tobytes()
    assert got_angles.tobytes() == leemap.measures(floats, 30, [30, 200], None, "angle", reach=100).tobytes()
    assert got_depth.tobytes() == leemap.measures(elevation, 30, 120, 6, "depth").tobytes()
