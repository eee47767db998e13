// Collisions between two cars: who yields, the swap, the release, the horn, cars taken off the
// road unseen, and the camera change.

#include "CarTestSupport.h"

#include <optional>

namespace {

using namespace car_test;

// Two straight pieces cross at (10, 0): Car_path_14 runs along +X at y 0 and Car_path_17 runs
// along +Y at x 10 from y -15. Each is wrapped in a one-segment path. Two General sedans a and b
// are then placed by the tests with Put.
class CarCollisionTest : public CarFixture {
protected:
    CarCollisionTest()
    {
        AddCarModel(pack, "Sedan_01_01");
        Piece("Car_path_14", StraightX(0.0f, 0.0f, 6));                      // along +X, y 0
        Piece("Car_path_17", {{10, -15, 0}, {10, -10, 0}, {10, -5, 0}, {10, 0, 0}, {10, 5, 0}});  // along +Y at x 10
        LoadPack();
        // The segments can only be built once LoadPack has made the scene, hence the optionals.
        // The pattern takes every marker named Instance<digits>#Car_path_14, and the paths keep
        // pointers to segments that live as long as the fixture.
        along.emplace(*scene, "Instance[0-9]+#Car_path_14");
        across.emplace(*scene, "Instance[0-9]+#Car_path_17");
        alongPath->Build({&*along});
        acrossPath->Build({&*across});
        a = MakeCar();
        b = MakeCar();
    }

    std::shared_ptr<Car> MakeCar()
    {
        auto car = std::make_shared<Car>();
        // A failed clone marks the test failed but still hands back the car, so the test runs on.
        EXPECT_TRUE(car->Clone(scene.get(), "Sedan_01_01", "General", false));
        return car;
    }

    // Sets only the route and the distance along it; the car is not added to the path's car set
    // through AddCar.
    static void Put(const std::shared_ptr<Car>& car, const std::shared_ptr<CarPath>& path, float distance)
    {
        car->SetPath(path);
        car->m_fDistance = distance;
    }

    std::optional<CarPathSegment> along, across;
    std::shared_ptr<CarPath> alongPath = std::make_shared<CarPath>();
    std::shared_ptr<CarPath> acrossPath = std::make_shared<CarPath>();
    std::shared_ptr<Car> a, b;
};

TEST_F(CarCollisionTest, ThePieceThatListsTheOtherYields)
{
    // a's front 1.5 before the crossing point, b's front just short of it.
    Put(a, alongPath, 8.0f);
    Put(b, acrossPath, 14.5f);
    // Precondition for the rest: unless the two placed cars are on a collision course, the
    // yielding rules below test nothing.
    ASSERT_TRUE(a->WillCollide(b.get()));

    // Neither piece lists the other yet, so Create gives a plain collision and keeps a, the car
    // given first, as the first.
    auto plain = CarCollision::Create(a, b);
    EXPECT_EQ(plain->m_pFirst, a);
    EXPECT_EQ(dynamic_cast<CarCollisionOnIntersection*>(plain.get()), nullptr);
    // Released by hand so a's collision list is empty again; the size check of 1 in the loop
    // depends on it.
    plain->Release();

    // Now Car_path_14 lists Car_path_17 as a conflict, so the car on 14 yields whatever the
    // argument order.
    along->m_Conflicts.push_back(&*across);
    // Both orders of one pair. Each pass's collision dies with its shared_ptr at the end of the
    // pass, so a never holds more than one.
    for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
        auto collision = CarCollision::Create(first, second);
        EXPECT_NE(dynamic_cast<CarCollisionOnIntersection*>(collision.get()), nullptr);
        EXPECT_EQ(collision->m_pFirst, a);
        EXPECT_EQ(a->m_eState, Car::kStopping);
        EXPECT_EQ(a->m_Collisions.size(), 1u);
    }
    EXPECT_TRUE(a->m_Collisions.empty());  // released when the last reference went
    // A null second car gives no collision at all.
    EXPECT_EQ(CarCollision::Create(a, nullptr), nullptr);
}

TEST_F(CarCollisionTest, RolesSwapWhenOnlyTheSecondWouldRunIntoTheFirst)
{
    // One route, with a ahead at 10 and b behind at 7; the collision is made with a as first.
    Put(a, alongPath, 10.0f);
    Put(b, alongPath, 7.0f);
    auto collision = std::make_shared<CarCollision>(a, b);
    // Check reports not done, and it hands the first role to b, the car that would run into the
    // other, setting it stopping.
    EXPECT_FALSE(collision->Check(&cameras.all));
    EXPECT_EQ(collision->m_pFirst, b);
    EXPECT_EQ(b->m_eState, Car::kStopping);
}

TEST_F(CarCollisionTest, ReleaseComesASecondAfterTheYieldingCarStands)
{
    Put(a, alongPath, 5.0f);
    Put(b, acrossPath, 2.0f);
    int beeps = 0;
    // Both horns count into one counter, so the totals below are for the pair.
    a->m_BeepHook = b->m_BeepHook = [&] { ++beeps; };
    auto collision = std::make_shared<CarCollision>(a, b);
    a->m_eState = Car::kStopped;

    bool done = false;
    int checks = 0;
    // The cap of 100 checks keeps a collision that never releases from hanging the test; the
    // ASSERT below reports it.
    while (!done && checks < 100) {
        Tick();
        ++checks;
        done = collision->Check(&cameras.all);
        // While a drives Check must not report done; a stands again at once, so the wait counts
        // from check 5.
        if (checks == 5) {  // rolling again restarts the second
            a->m_eState = Car::kDriving;
            EXPECT_FALSE(collision->Check(&cameras.all));
            a->m_eState = Car::kStopped;
        }
    }
    ASSERT_TRUE(done) << "timed out waiting for the release";
    // The release must land in checks 15 to 17, after the wait restarted at check 5; fewer would
    // mean the restart had no effect.
    EXPECT_GT(checks, 14);
    EXPECT_LT(checks, 18);
    EXPECT_EQ(beeps, 0);

    // Older than 3 s with both cars standing: both horns at every check.
    auto old = std::make_shared<CarCollision>(a, b);
    a->m_eState = Car::kStopped;
    // 31 ticks carry the new collision past the 3 s age.
    for (int i = 0; i < 31; ++i)
        Tick();
    old->Check(&cameras.all);
    old->Check(&cameras.all);
    // Two checks, each sounding both horns: 2 × 2 = 4.
    EXPECT_EQ(beeps, 4);
}

TEST_F(CarCollisionTest, UnseenYieldingCarsLeaveUnlessTracked)
{
    Put(a, alongPath, 8.0f);
    Put(b, acrossPath, 14.5f);
    a->m_bTracked = true;
    auto collision = std::make_shared<CarCollision>(a, b);
    // cameras.none sees nothing, yet the collision stays because a is tracked.
    EXPECT_FALSE(collision->Check(&cameras.none));
    a->m_bTracked = false;
    // Untracked and unseen, a is taken off its path, and the collision is emptied on both sides.
    EXPECT_TRUE(collision->CheckAndRelease(&cameras.none));
    EXPECT_EQ(a->m_pPath, nullptr);
    EXPECT_EQ(collision->m_pFirst, nullptr);
    EXPECT_TRUE(b->m_Collisions.empty());
    collision->Release();  // twice is harmless
}

TEST_F(CarCollisionTest, ACameraChangeDissolvesEveryCollision)
{
    auto c = MakeCar();
    Put(a, alongPath, 8.0f);
    Put(b, acrossPath, 14.5f);
    Put(c, alongPath, 2.0f);
    c->m_bTracked = true;
    CarSystem cars;
    // Two collisions that share b, both in the system's own list.
    cars.m_Collisions.push_back(std::make_shared<CarCollision>(a, b));
    cars.m_Collisions.push_back(std::make_shared<CarCollision>(c, b));
    cars.SetCamera(&cameras.all);
    // Every collision goes: the untracked a leaves its path, the tracked c keeps its route, and no
    // car keeps any collision.
    cars.DissolveCollisions();
    EXPECT_TRUE(cars.m_Collisions.empty());
    EXPECT_EQ(a->m_pPath, nullptr);
    EXPECT_NE(c->m_pPath, nullptr);
    EXPECT_TRUE(a->m_Collisions.empty());
    EXPECT_TRUE(b->m_Collisions.empty());
    EXPECT_TRUE(c->m_Collisions.empty());
}

}  // namespace
