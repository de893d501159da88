// One whole play tick (touch controls, both script passes, the physics step with the contact
// harvest and the copy of transforms to the objects) of a level with 4,000 script instances and
// 500 objects, against raw Bullet stepping the same bodies built of its own boxes and spheres.
// Both sides are timed as CPU time, best of the repetitions. Prints the ratio and the tick's own
// time against the 2 ms goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/render/blockmesh.h"
#include "engine/shell/ios.h"
#include "menus/session.h"
#include "runtime/physics/block_shape.h"
#include "runtime/physics/physics.h"
#include "runtime/script/controls.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/editor/editor.h"
#include "world/object.h"

namespace {

// The grid is 128 wide, 2 high and 172 deep. Script groups use the first 126 rows in z, and crates
// start at row 128.
const int kScriptRows = 126, kWidth = 128, kDepth = 172;
// Laid out 25 per row in build_level.
const int kObjects = 500;
const float kStep = 1.0f / 60.0f;

// Catalogue blocks below FIRST_OWN_BLOCK_ID can span several cells, each a consecutive type id
// with its own cell_offset; own blocks take one cell. The index is x + 128 * (y + 2 * z), because
// the grid is 2 high: (3, 1, 5) goes to 3 + 128 * 11 = 1411.
void place(int level, int block, int x, int y, int z) {
    int cells = block < FIRST_OWN_BLOCK_ID ? catalog_cell_count(block) : 1;
    for (int k = 0; k < cells; k++) {
        const BlockType *c = &block_types[block + k];
        int cx = x + c->cell_offset[0], cz = z + c->cell_offset[2];
        block_types[level].grid[cx + kWidth * (y + 2 * cz)] = (uint16_t)(block + k);
    }
}

// Copies n bytes of value. The setting's y position stays 0 from the zero-initialised struct.
void setting(int level, int x, int z, int type, const void *value, size_t n) {
    BlockSetting s = {};
    s.position[0] = (int16_t)x, s.position[2] = (int16_t)z;
    s.type = (uint8_t)type;
    memcpy(s.value.bytes, value, n);
    block_add_setting(level, &s);
}

// Joins terminal ta of block ba to terminal tb of block bb, both on layer 0, at the terminal
// positions the catalogue gives.
void wire(int level, int xa, int za, int ba, int ta, int xb, int zb, int bb, int tb) {
    int16_t ca[3] = {(int16_t)xa, 0, (int16_t)za}, cb[3] = {(int16_t)xb, 0, (int16_t)zb};
    block_add_wire(level, ca, catalog_terminals.position[ba][ta], cb, catalog_terminals.position[bb][tb]);
}

// A full cube that moves under physics, with a box collider.
int crate_type() {
    // 512 voxels form an 8 x 8 x 8 model, and every voxel face is filled.
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = BLOCK_KIND_PHYSICS;
    t->collider = COLLIDER_BOX;
    t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    for (int i = 0; i < 512; i++)
        for (int d = 0; d < 6; d++) t->model->faces[d][i] = 9;
    // An all-zero region map puts every voxel in one region; bounds cover 0 to 7 on each axis.
    t->region_map = (uint8_t *)calloc(512, 1);
    t->region_count = 1;
    for (int a = 0; a < 3; a++) t->voxel_min[a] = t->group_min[a] = 0, t->voxel_max[a] = t->group_max[a] = 7;
    blockmesh_build_type(id, 0);
    return id;
}

// 1,000 groups of four instances (v := a + b) and 500 crates resting on the floor in a grid.
void build_level() {
    int level = block_alloc_type();
    BlockType *t = &block_types[level];
    t->kind = BLOCK_KIND_LEVEL;
    t->grid_size[0] = kWidth, t->grid_size[1] = 2, t->grid_size[2] = kDepth;
    t->grid = (uint16_t *)calloc((size_t)kWidth * 2 * kDepth, 2);
    int crate = crate_type();
    int n = 0;
    // Groups step 8 in x, which gives 16 per row, and 2 in z. So 1,000 groups need 63 rows,
    // reaching z 124 within the 126 rows, and four blocks each make 4,000 instances.
    for (int z = 0; z + 2 <= kScriptRows && n < 1000; z += 2)
        for (int x = 0; x + 8 <= kWidth && n < 1000; x += 8, n++) {
            // Zero-padded, because the setting copies all 16 bytes.
            char name[16] = "v";
            float one = 1, two = 2;
            place(level, SB_EF_SET_VAR_E, x, 0, z);
            setting(level, x, z, SETTING_STRING, name, 16);
            place(level, SB_FF_ADD_F, x + 2, 0, z);
            place(level, SB_NUMBER_F, x + 4, 0, z);
            setting(level, x + 4, z, SETTING_F32, &one, 4);
            place(level, SB_NUMBER_F, x + 6, 0, z);
            setting(level, x + 6, z, SETTING_F32, &two, 4);
            // Output terminal 0 of each number block feeds add inputs 0 and 1, and the add's
            // terminal 2 feeds the set-variable block's terminal 1.
            wire(level, x + 4, z, SB_NUMBER_F, 0, x + 2, z, SB_FF_ADD_F, 0);
            wire(level, x + 6, z, SB_NUMBER_F, 0, x + 2, z, SB_FF_ADD_F, 1);
            wire(level, x + 2, z, SB_FF_ADD_F, 2, x, z, SB_EF_SET_VAR_E, 1);
        }
    // Crate k goes to x = 2 * (k % 25) on layer 1 at z = 128 + 2 * (k / 25); crate 499 lands at
    // (48, 166), inside the 172 rows.
    for (int k = 0; k < kObjects; k++) place(level, crate, 2 * (k % 25), 1, kScriptRows + 2 + 2 * (k / 25));
    // Relink and play read the level through these two editor globals.
    edit_level_id = (int16_t)level;
    edit_level = t;
}

bool level_ready = false;

// Builds the scene once for both benchmarks, so whichever runs second starts from the state the
// first left.
void start_play() {
    if (level_ready) return;
    level_ready = true;
    blockmesh_gl_enabled = 0;
    screenshot_run = 1;
    build_level();
    // The level is relinked before the physics world exists; playing is set before the objects get
    // their bodies, and scripts compile last.
    editor_relink();
    physics_create_world();
    playing = 1;
    object_start_physics();
    script_compile();
    // The other benchmark runs for seconds without a script pass; no watchdog may halt them.
    script_stop_watchdog();
    // Everything stays awake so that every tick does the whole work.
    for (int i = 0; i < object_table.count; i++)
        if (physics_bodies.bodies[i]) physics_bodies.bodies[i]->setActivationState(DISABLE_DEACTIVATION);
    // Warm-up steps before timing, matching the 30 that RawWorld's constructor takes.
    for (int i = 0; i < 30; i++) physics_step();
}

// One tick in order: touch layout, script pass 0, the physics step, copying transforms to the
// objects, script pass 1, then the tick count.
void play_tick() {
    controls_layout();
    script_run(0);
    physics_step();
    object_sync_transforms();
    script_run(1);
    play_tick_count++;
}

// ---- raw Bullet with the same bodies --------------------------------------------------------

struct RawWorld {
    btDbvtBroadphase broadphase;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
    std::vector<btCollisionShape *> shapes;
    std::vector<btCompoundShape *> compounds;
    std::vector<btDefaultMotionState *> motions;
    std::vector<btRigidBody *> bodies;

    void add(btCompoundShape *shape, const btTransform &at, float mass, float friction) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        auto *motion = new btDefaultMotionState(at);
        btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
        info.m_friction = friction;
        auto *body = new btRigidBody(info);
        // Kept awake like the layer's bodies, so every raw step does the full work.
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body);
        compounds.push_back(shape);
        motions.push_back(motion);
        bodies.push_back(body);
    }

    // Mirrors every body of the physics layer: its transform, mass, friction and child parts,
    // the block parts as the library's own boxes.
    RawWorld() {
        world.setGravity(btVector3(0, -9.8f, 0));
        auto *floor = new btCompoundShape(true, 0);
        floor->addChildShape(btTransform::getIdentity(), &plane);
        add(floor, btTransform::getIdentity(), 0, 0.5f);
        for (int i = 0; i < object_table.count; i++) {
            btRigidBody *ours = physics_bodies.bodies[i];
            btCompoundShape *parts = physics_bodies.compounds[i];
            // Objects without a body or compound, or whose body has no broadphase handle, get no
            // raw body.
            if (!ours || !parts || !ours->getBroadphaseHandle()) continue;
            auto *c = new btCompoundShape(true, 0);
            for (int k = 0; k < parts->getNumChildShapes(); k++) {
                const btCollisionShape *s = parts->getChildShape(k);
                btCollisionShape *mine;
                // Block parts become the library's boxes with the same half extents including
                // margin; every other child is read as a sphere of the same radius.
                if (s->getShapeType() == BLOCK_SHAPE_PROXYTYPE)
                    mine = new btBoxShape(static_cast<const btBlockShape *>(s)->getHalfExtentsWithMargin());
                else
                    mine = new btSphereShape(static_cast<const btSphereShape *>(s)->getRadius());
                shapes.push_back(mine);
                // Child transforms are copied, so each part keeps its offset inside the body.
                c->addChildShape(parts->getChildTransform(k), mine);
            }
            // Mass is recovered from the inverse mass; a zero inverse mass gives 0, a static body.
            float mass = ours->getInvMass() > 0 ? 1.0f / ours->getInvMass() : 0;
            add(c, ours->getWorldTransform(), mass, ours->getFriction());
        }
        world.updateAabbs();
        for (int i = 0; i < 30; i++) world.stepSimulation(kStep, 0, kStep);
    }
    ~RawWorld() {
        for (auto *b : bodies) {
            world.removeRigidBody(b);
            delete b;
        }
        for (auto *m : motions) delete m;
        for (auto *c : compounds) delete c;
        // Shapes are freed last, after the compounds that refer to them.
        for (auto *s : shapes) delete s;
    }
};

RawWorld *raw = nullptr;

void BM_RawBulletStep(benchmark::State &state) {
    start_play();
    // Built on first use, after start_play, from the layer's bodies as they are at that moment.
    if (!raw) raw = new RawWorld();
    for (auto _ : state) raw->world.stepSimulation(kStep, 0, kStep);
    state.counters["bodies"] = (double)raw->bodies.size();
}
BENCHMARK(BM_RawBulletStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_PlayTick(benchmark::State &state) {
    start_play();
    for (auto _ : state) play_tick();
    state.counters["instances"] = script_instance_count;
    state.counters["objects"] = object_table.count;
    // A halted script marks the run as an error carrying the message box text, and BestReporter
    // then ignores it.
    if (script_halted.load()) state.SkipWithError(msgbox_text);
}
BENCHMARK(BM_PlayTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);

// Keeps the lowest CPU time of each benchmark's repetitions.
class BestReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> best_us;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            // Skipping errored runs leaves a halted play tick at 0, so main prints neither its
            // time nor the ratio.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            std::string name = r.run_name.function_name;
            double us = r.GetAdjustedCPUTime();
            auto it = best_us.find(name);
            if (it == best_us.end() || us < it->second) best_us[name] = us;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double get(const char *name) const {
        auto it = best_us.find(name);
        return it == best_us.end() ? 0 : it->second;
    }
};

}  // namespace

int main(int argc, char **argv) {
    // The registry and catalogue must exist before any benchmark, because build_level reads
    // catalogue cell counts and terminal positions.
    ios_set_bundle_folder(BLORVEX_DEFAULT_ASSETS);
    block_registry_init();
    if (!catalog_build()) {
        fprintf(stderr, "the block models are missing\n");
        return 1;
    }
    object_table_init();
    benchmark::Initialize(&argc, argv);
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each is the lowest per-iteration CPU time in microseconds, or 0 if the benchmark left no
    // valid run.
    double raw_us = reporter.get("BM_RawBulletStep"), tick_us = reporter.get("BM_PlayTick");
    printf("\nBest CPU time of the repetitions:\n");
    if (tick_us > 0) printf("  play tick: %.1f us (goal: within 2000 us on one core)\n", tick_us);
    if (raw_us > 0 && tick_us > 0) printf("  play tick / raw Bullet step of the same bodies: %.3f\n", tick_us / raw_us);
    // Frees the mirrored world; the layer's own bodies are left as they are.
    delete raw;
    benchmark::Shutdown();
    return 0;
}
