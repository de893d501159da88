// Physics step of a level of our own (1,000 static blocks in one object, 200 dynamic blocks
// resting on it across the seams) against raw Bullet stepping the same bodies made of plain
// btBoxShape compounds with its default algorithms; the contact harvest alone; 100 ray tests.
// Prints the ratios at the end of the run.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include "runtime/physics/physics.h"
#include "world/object.h"

namespace {

// The floor is 40 x 25 = 1,000 unit cells; our layer holds them as children of one body and raw
// Bullet as one compound of the same boxes, both centred on the same point.
const int kFloorX = 40, kFloorZ = 25;  // 1,000 blocks
// Placed by dynamic_centre in ten rows of twenty.
const int kDynamic = 200;
// Every stepSimulation call passes maxSubSteps 0 with this as the step, so one call advances
// exactly one step of this length.
const float kStep = 1.0f / 60.0f;
// Heavy enough that resting contacts pass the harvest's impulse threshold.
const float kMass = 8.0f;
// Each side steps a freshly built world this many times per repetition: the same steps of the
// same scene on both sides (the bodies settle differently as they go, so a longer run would not
// compare like with like). The best CPU time of the repetitions is kept.
const int kSteps = 300;
// Used as the repetition count of every benchmark and printed in the summary.
const int kRepeats = 5;

// Cells are unit cubes with their bottom at y = 0, so cell (0, 0) is centred at (0.5, 0.5, 0.5).
btVector3 floor_cell_centre(int x, int z) { return btVector3(x + 0.5f, 0.5f, z + 0.5f); }
// Each block rests on the floor at y 1.5. Every x lands on a whole coordinate, a seam between two
// cells: i = 0 sits at x 1.0 across cells 0 and 1. The z rows step by 2.5 (1, 3.5, 6, ...), so
// they alternate between a seam and a cell middle.
btVector3 dynamic_centre(int i) { return btVector3(2.0f * (i % 20) + 1.0f, 1.5f, 2.5f * (i / 20) + 1.0f); }

// ---- our layer -----------------------------------------------------------------------------

bool layer_ready = false;

// Does nothing unless build_layer has run, so it can be called before any build or twice.
void free_layer()
{
    if (!layer_ready)
        return;
    // Every body is destroyed before the world and the object table that hold it.
    for (int i = object_table.count - 1; i >= 0; i--)
        physics_destroy_body(i);
    physics_destroy_world();
    object_table_free();
    layer_ready = false;
}

void build_layer()
{
    if (layer_ready)
        return;
    // Set first, so later calls reuse this scene until free_layer clears it.
    layer_ready = true;
    object_table_init();
    physics_create_world();
    const float rot[4] = {0, 0, 0, 1};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float unit[3] = {1, 1, 1};

    // Children below are offset from this body's centre rather than placed in world coordinates.
    int level = object_add();
    const float centre[3] = {kFloorX * 0.5f, 0.5f, kFloorZ * 0.5f};
    physics_create_body(level, centre, rot, 1, 0.5f);
    physics_add_to_world(level);
    for (int x = 0; x < kFloorX; x++) {
        for (int z = 0; z < kFloorZ; z++) {
            // A bit is set for each neighbour that exists: 1 for x + 1, 2 for x - 1, 16 for z + 1,
            // 32 for z - 1. Corner cell (0, 0) gets 1 | 16 = 17, and every inner cell gets 51.
            uint8_t mask = 0;
            if (x + 1 < kFloorX) mask |= 1;
            if (x > 0) mask |= 2;
            if (z + 1 < kFloorZ) mask |= 16;
            if (z > 0) mask |= 32;
            btVector3 c = floor_cell_centre(x, z);
            // Cell (0, 0) gives (0.5 - 20, 0, 0.5 - 12.5) = (-19.5, 0, -12).
            const float offset[3] = {c.x() - centre[0], c.y() - centre[1], c.z() - centre[2]};
            physics_add_child_shape(level, PHYSICS_KIND_BLOCK, unit, offset, identity, mask);
        }
    }
    const float zero[3] = {0, 0, 0};
    // Each dynamic block is its own object and body, with one child at its origin and mask 0.
    for (int i = 0; i < kDynamic; i++) {
        int o = object_add();
        btVector3 c = dynamic_centre(i);
        const float pos[3] = {c.x(), c.y(), c.z()};
        physics_create_body(o, pos, rot, 0, 0.5f);
        physics_add_to_world(o);
        physics_add_child_shape(o, PHYSICS_KIND_BLOCK, unit, zero, identity, 0);
        physics_set_mass(o, kMass);
        // Kept awake so every step does the full work.
        physics_bodies.bodies[o]->setActivationState(DISABLE_DEACTIVATION);
    }
    // The 30 steps let the blocks settle before any timing; RawWorld's constructor takes the same
    // 30.
    physics_update_aabbs();
    for (int i = 0; i < 30; i++)
        physics_step();
}

// ---- raw Bullet ----------------------------------------------------------------------------

struct RawWorld {
    // Members are built in declaration order, so the dispatcher and world are created after the
    // objects they point to and destroyed before them.
    btDbvtBroadphase broadphase;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    // A single 0.5 half-extent box shared by every child; the compounds point to it, and it goes
    // with the struct.
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
    std::vector<btCompoundShape*> compounds;
    std::vector<btDefaultMotionState*> motions;
    std::vector<btRigidBody*> bodies;

    // Inertia is computed only for mass above zero, and mass 0 makes the body static. The shape,
    // motion state and body are recorded so the destructor frees them.
    btRigidBody* add(btCompoundShape* shape, const btVector3& at, float mass)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        auto* motion = new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), at));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
        info.m_friction = 0.5f;
        auto* body = new btRigidBody(info);
        world.addRigidBody(body);
        compounds.push_back(shape);
        motions.push_back(motion);
        bodies.push_back(body);
        return body;
    }

    RawWorld()
    {
        world.setGravity(btVector3(0, -9.8f, 0));
        // The flag turns on the compound's dynamic AABB tree, and 0 is the initial child capacity.
        auto* floor = new btCompoundShape(true, 0);
        floor->addChildShape(btTransform::getIdentity(), &plane);
        add(floor, btVector3(0, 0, 0), 0)->setRestitution(1.0f);
        btVector3 centre(kFloorX * 0.5f, 0.5f, kFloorZ * 0.5f);
        auto* level = new btCompoundShape(true, 0);
        for (int x = 0; x < kFloorX; x++)
            for (int z = 0; z < kFloorZ; z++)
                level->addChildShape(btTransform(btQuaternion::getIdentity(), floor_cell_centre(x, z) - centre), &box);
        add(level, centre, 0);
        for (int i = 0; i < kDynamic; i++) {
            auto* c = new btCompoundShape(true, 0);
            c->addChildShape(btTransform::getIdentity(), &box);
            add(c, dynamic_centre(i), kMass)->setActivationState(DISABLE_DEACTIVATION);
        }
        // Same warm-up as build_layer, so both sides start timing from a settled scene.
        world.updateAabbs();
        for (int i = 0; i < 30; i++)
            world.stepSimulation(kStep, 0, kStep);
    }
    // Bodies leave the world before they are deleted, then their motion states and compounds go.
    ~RawWorld()
    {
        for (auto* b : bodies) {
            world.removeRigidBody(b);
            delete b;
        }
        for (auto* m : motions)
            delete m;
        for (auto* c : compounds)
            delete c;
    }
};

// Built on demand and shared by the step and ray benchmarks.
RawWorld* raw = nullptr;
RawWorld& raw_world()
{
    if (!raw)
        raw = new RawWorld();
    return *raw;
}

struct Ray {
    btVector3 from, to;
};

// The fixed seed gives both ray benchmarks the same 100 rays. Each starts at y 8 over the floor
// and drops 12, tilted up to 3 in x and z, so it ends at y -4, below the floor.
std::vector<Ray> make_rays()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ux(0, kFloorX), uz(0, kFloorZ), tilt(-3, 3);
    std::vector<Ray> rays;
    for (int i = 0; i < 100; i++) {
        btVector3 from(ux(rng), 8, uz(rng));
        rays.push_back({from, from + btVector3(tilt(rng), -12, tilt(rng))});
    }
    return rays;
}

// ---- benchmarks ----------------------------------------------------------------------------

void BM_RawBulletStep(benchmark::State& state)
{
    // Rebuilt for every repetition, so each side's 300 timed steps start from the same settled
    // scene. The warm-up runs in the constructor, before the timed loop.
    delete raw;
    raw = nullptr;
    RawWorld& w = raw_world();
    for (auto _ : state)
        w.world.stepSimulation(kStep, 0, kStep);
}
BENCHMARK(BM_RawBulletStep)->Unit(benchmark::kMicrosecond)->Iterations(kSteps)->Repetitions(kRepeats);

void BM_LayerStep(benchmark::State& state)
{
    free_layer();
    build_layer();
    for (auto _ : state)
        physics_step();
}
BENCHMARK(BM_LayerStep)->Unit(benchmark::kMicrosecond)->Iterations(kSteps)->Repetitions(kRepeats);

void BM_LayerHarvest(benchmark::State& state)
{
    // No rebuild here: the harvest reads whatever contacts the layer holds at this point.
    build_layer();
    for (auto _ : state)
        physics_harvest_contacts();
    int recorded = 0;
    for (int i = 0; i < object_table.count; i++)
        recorded += object_table.objects[i].contact_impulse > 0;
    state.counters["objects_with_contact"] = recorded;
}
BENCHMARK(BM_LayerHarvest)->Unit(benchmark::kMicrosecond)->Repetitions(kRepeats);

void BM_RawBulletRays100(benchmark::State& state)
{
    // Reuses the world left by the last step run, or builds a fresh one, so hits depend on where
    // the blocks came to rest.
    RawWorld& w = raw_world();
    std::vector<Ray> rays = make_rays();
    int hits = 0;
    for (auto _ : state) {
        for (const Ray& r : rays) {
            btCollisionWorld::ClosestRayResultCallback cb(r.from, r.to);
            w.world.rayTest(r.from, r.to, cb);
            hits += cb.hasHit();
        }
    }
    // The hit count is kept alive so the ray loop is not optimised away.
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_RawBulletRays100)->Unit(benchmark::kMicrosecond)->Repetitions(kRepeats);

void BM_LayerRays100(benchmark::State& state)
{
    build_layer();
    std::vector<Ray> rays = make_rays();
    int hits = 0;
    for (auto _ : state) {
        for (const Ray& r : rays) {
            const float from[3] = {r.from.x(), r.from.y(), r.from.z()};
            const float to[3] = {r.to.x(), r.to.y(), r.to.z()};
            float point[3], normal[3];
            int object;
            hits += physics_ray_cast(from, to, point, normal, &object);
        }
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_LayerRays100)->Unit(benchmark::kMicrosecond)->Repetitions(kRepeats);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> us;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                // Repetitions share the function's name; keep the best.
                std::string name = r.run_name.function_name;
                // CPU time per iteration in the benchmark's own unit, microseconds here.
                double t = r.GetAdjustedCPUTime();
                auto it = us.find(name);
                if (it == us.end() || t < it->second)
                    us[name] = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double get(const char* name) const
    {
        auto it = us.find(name);
        // A missing name yields 0, and main prints a ratio only when both of its times are above
        // zero.
        return it == us.end() ? 0 : it->second;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Both sides' repetitions take turns, so a change in the machine's load falls on both.
    std::vector<char*> args(argv, argv + argc);
    // Inserted right after the program name, so flags given on the command line still follow and
    // can override it.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    // Passed by pointer because Initialize removes the flags it consumes.
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double raw_step = reporter.get("BM_RawBulletStep");
    double step = reporter.get("BM_LayerStep");
    double harvest = reporter.get("BM_LayerHarvest");
    double raw_rays = reporter.get("BM_RawBulletRays100");
    double rays = reporter.get("BM_LayerRays100");
    printf("\nRatios of CPU time (best of %d each):\n", kRepeats);
    if (raw_step > 0 && step > 0)
        printf("  step (with harvest) / raw Bullet step:  %.3f  (target at most 1.0)\n", step / raw_step);
    if (raw_step > 0 && harvest > 0)
        printf("  contact harvest / raw Bullet step:      %.4f  (%.2f us per step)\n", harvest / raw_step, harvest);
    if (raw_rays > 0 && rays > 0)
        printf("  100 rays / raw Bullet 100 rays:         %.3f  (%.1f us per 100)\n", rays / raw_rays, rays);
    benchmark::Shutdown();
    // The layer and the raw world are freed after the benchmark library shuts down.
    free_layer();
    delete raw;
    return 0;
}
