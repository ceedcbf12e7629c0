#!/usr/bin/python3
"""The Python package's speed and scale, beside the console program's sweep and leemap-map.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--large] [--rounds N] [--workers N]

1. In memory: leemap.exposure on the 3000 x 3000 model of 16-bit elevations that
   ``build/bench/leemap_run_bench --sweeps`` times (the same raster, read from its image), one
   wind on one thread, beside that sweep alone in the console program's process, the least of
   the rounds for each wind; then the same raster as float32.
2. With --large: a generated 20000 x 20000 raster of 16-bit elevations as a tiled GeoTIFF, chunks
   of 4000 x 4000 on a LocalCluster of one worker process a core (or --workers), one wind and 16,
   the tiles read with rioxarray and their classes counted on the workers (nothing gathered), beside
   ``leemap-map --threads`` of the same raster, and the measured time of a tile, from which the
   scale on paper follows (see on_paper).

The figures go to standard output as tables; nothing is asserted.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy

root = pathlib.Path(__file__).resolve().parent.parent
build = root / "build"
sys.path.insert(0, str(build / "python"))
import leemap  # noqa: E402

WINDS = [30, 120, 200, 300]


def least_seconds(call, rounds):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def console_sweeps(folder, rounds):
    """The least time of the console program's sweep alone for each wind, in ms."""
    run = subprocess.run([str(build / "bench" / "leemap_run_bench"), "--sweeps", str(rounds), str(folder)],
                         capture_output=True, text=True, check=True)
    for line in run.stdout.splitlines():
        if line.startswith("least") and "ns" not in line:
            return [float(value) for value in line.split()[1:]]
    raise RuntimeError("no sweep times in:\n" + run.stdout)


def in_memory(rounds):
    with tempfile.TemporaryDirectory() as folder:
        console = console_sweeps(folder, rounds)
        whole = numpy.fromfile(pathlib.Path(folder) / "big.img", dtype="<i2").reshape(3000, 3000)
    floats = whole.astype(numpy.float32)
    print("3000 x 3000 cells of 30 m, inflection angle 6, one wind on one thread: least of", rounds, "rounds, ms\n")
    print(f"{'':40}" + "".join(f" {'wind ' + str(w):>12}" for w in WINDS))
    rows = {"console program's sweep (in its process)": console}
    for name, array in (("leemap.exposure, int16", whole), ("leemap.exposure, float32", floats)):
        rows[name] = [1e3 * least_seconds(lambda: leemap.exposure(array, 30, wind, 6, threads=1), rounds)
                      for wind in WINDS]
    for name, values in rows.items():
        print(f"{name:40}" + "".join(f" {v:12.1f}" for v in values))
    print(f"{'int16 over the console sweep':40}" +
          "".join(f" {p / c:12.2f}" for p, c in zip(rows["leemap.exposure, int16"], console)))
    print(f"{'float32 over the console sweep':40}" +
          "".join(f" {p / c:12.2f}" for p, c in zip(rows["leemap.exposure, float32"], console)))
    sixteen = [22.5 * n for n in range(16)]
    print(f"\n16 winds on {leemap._arrays.cores()} threads, int16: "
          f"{least_seconds(lambda: leemap.exposure(whole, 30, sixteen, 6), rounds):.3f} s")


def large_raster(path, size=20000):
    """A 20000 x 20000 GeoTIFF of 16-bit elevations, tiled 512 x 512, uncompressed: ridges and
    valleys in rows of blocks, so that it is written without holding the raster."""
    from osgeo import gdal, osr
    gdal.UseExceptions()
    dataset = gdal.GetDriverByName("GTiff").Create(str(path), size, size, 1, gdal.GDT_Int16,
                                                   ["TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "BIGTIFF=YES"])
    dataset.SetGeoTransform((500000.0, 30.0, 0.0, 9000000.0, 0.0, -30.0))
    reference = osr.SpatialReference()
    reference.ImportFromEPSG(32725)
    dataset.SetProjection(reference.ExportToWkt())
    band = dataset.GetRasterBand(1)
    random = numpy.random.default_rng(20000)
    i = numpy.arange(size)
    for first in range(0, size, 1000):
        k = numpy.arange(first, first + 1000)[:, None]
        rows = (1500 + 600 * numpy.sin(k / 317.0) * numpy.cos(i / 271.0) + 200 * numpy.sin((k + i) / 53.0)
                + random.integers(-20, 21, (1000, size)))
        band.WriteArray(rows.astype(numpy.int16), 0, first)
    dataset.FlushCache()


def _peak_kilobytes():
    import resource
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def time_command(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True)
    return time.perf_counter() - start


def large(workers):
    import dask.array  # noqa: F401
    import distributed
    import rioxarray
    import leemap.xarray

    sixteen = [22.5 * n for n in range(16)]
    with tempfile.TemporaryDirectory(dir=build) as folder:
        source = pathlib.Path(folder) / "large.tif"
        start = time.perf_counter()
        large_raster(source)
        print(f"\n20000 x 20000 raster of 16-bit elevations written in {time.perf_counter() - start:.1f} s")
        target = pathlib.Path(folder) / "map.tif"
        leemap_map = str(build / "leemap-map")
        tool = {}
        for name, winds in (("one wind (200)", "200"), ("16 winds", "0:360:22.5")):
            tool[name] = time_command([leemap_map, "-q", "--overwrite", "--threads", str(workers), "--wind", winds,
                                       "--angle", "6", str(source), str(target)])
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=":0", memory_limit=0) as cluster, \
                distributed.Client(cluster) as client:
            raster = rioxarray.open_rasterio(source, chunks=(1, 4000, 4000), lock=False)
            results = {}
            tiles = []
            for name, winds in (("one wind (200)", 200), ("16 winds", sixteen)):
                classes = leemap.xarray.exposure(raster, winds, 6)
                protected = (classes.data == leemap.PROTECTED).sum()
                with distributed.get_task_stream(client) as stream:
                    start = time.perf_counter()
                    protected.compute()
                    results[name] = time.perf_counter() - start
                tiles += [task for task in stream.data if "leemap-tile-" in str(task["key"])]
            peak = max(client.run(_peak_kilobytes).values()) / 1024
        print(f"\n20000 x 20000 cells in 4000 x 4000 chunks, {workers} workers (LocalCluster, one process each), "
              "inflection angle 6, seconds\n")
        print(f"{'':36} {'leemap-map --threads':>22} {'Dask tiles':>12} {'ratio':>8}")
        for name in results:
            print(f"{name:36} {tool[name]:22.2f} {results[name]:12.2f} {results[name] / tool[name]:8.2f}")
        durations = [sum(part["stop"] - part["start"] for part in task["startstops"] if part["action"] == "compute")
                     for task in tiles]
        per_tile = float(numpy.median(durations))
        print(f"\nA tile of 4000 x 4000 cells: median {per_tile:.3f} s over {len(durations)} tiles, "
              f"{16e6 / per_tile / 1e6:.1f} million cells a second a worker; a worker's peak memory {peak:.0f} MiB")
        on_paper(per_tile)


def wavefront_seconds(tile_rows, tile_columns, winds, workers, per_tile):
    """The time of the winds' wavefronts on the workers, each front's tiles in parallel and the
    winds' fronts side by side: the work over the workers, or the longest chain of tiles."""
    work = tile_rows * tile_columns * winds * per_tile / workers
    chain = (tile_rows + tile_columns - 1) * per_tile
    return max(work, chain)


def on_paper(per_tile, chunk=4000, winds=16):
    print(f"\nOn paper, from {per_tile:.3f} s a tile of {chunk} x {chunk}, {winds} winds:\n")
    print(f"{'raster':44} {'workers':>8} {'hours':>8} {'GB a worker':>12} {'GB between tiles':>17}")
    for name, rows, columns in (("1 m national lidar model, 1.3e11 cells", 400000, 325000),
                                ("30 m continental model, 1e11 cells", 250000, 400000)):
        tile_rows, tile_columns = -(-rows // chunk), -(-columns // chunk)
        # A line's obstacle is 16 bytes: two edges of a tile a wind, its columns and its rows.
        edges = tile_rows * tile_columns * winds * 2 * (chunk + 1) * 16 / 1e9
        # A worker holds its chunk (2 bytes a cell), its classes (1), the sweep's rows and its edges.
        memory = (chunk * chunk * 3 + 64 * chunk * 8) / 1e9
        for workers in (10, 100):
            hours = wavefront_seconds(tile_rows, tile_columns, winds, workers, per_tile) / 3600
            print(f"{name:44} {workers:8d} {hours:8.2f} {memory:12.3f} {edges:17.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--large", action="store_true", help="also the 20000 x 20000 raster on a LocalCluster")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--workers", type=int, default=leemap._arrays.cores())
    options = parser.parse_args()
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    in_memory(options.rounds)
    if options.large:
        large(options.workers)


if __name__ == "__main__":
    main()
